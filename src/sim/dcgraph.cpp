#include "sim/dcgraph.h"

#include <string>
#include <unordered_map>

#include "sim/engine_bounds.h"
#include "std/check.h"
#include "std/text.h"

namespace QV {

Array<ItemType> itemTypes;

}  // namespace QV

// Name -> index of the registry entries, so that a file of many names reads in linear time.
static std::unordered_map<std::string, uint32_t>& itemTypeIndex() {
  static std::unordered_map<std::string, uint32_t> index;
  return index;
}

// a new body: identity frame, no attributes, 4 shape sizes and 3 colour values (zero)
DCBody::DCBody() {
  shapeSize.resize(4);
  shapeSize.fill(0);
  color.resize(3);
  color.fill(0);
}

// index of (name, count) in the registry, appended when the name is new
uint32_t registerAttribute(const std::string& name, uint32_t count) {
  auto found = itemTypeIndex().find(name);
  if (found != itemTypeIndex().end()) {
    QV_CHECK(QV::itemTypes(found->second).count == count,
             "size mismatch when reading attribute `" << name << "'");
    return found->second;
  }
  QV::ItemType type;
  type.name = name;
  type.count = count;
  QV::itemTypes.append(type);
  uint32_t i = QV::itemTypes.N() - 1;
  itemTypeIndex()[name] = i;
  return i;
}

// the newest item of body with the type (name, count), or null
static const QV::Item* findItem(const DCBody& body, const std::string& name, uint32_t count) {
  uint32_t type = registerAttribute(name, count);
  for (const QV::Item* item = body.attributes.elements; item != body.attributes.elementsEnd; ++item)
    if (item->typeIndex == type) return item;
  return nullptr;
}

// values of the newest attribute (name, count), or null
const QV::Array<double>* findAttribute(const DCBody& body, const std::string& name, uint32_t count) {
  const QV::Item* item = findItem(body, name, count);
  return item ? &item->values : nullptr;
}

// text of the newest text attribute name, or ""
std::string findAttributeText(const DCBody& body, const std::string& name) {
  const QV::Item* item = findItem(body, name, 0);
  return item ? item->text : std::string();
}

// body record: "<" frame ">" then attributes "name(numbers)", "name[text]" or "name" up to ";"
void readBody(std::istream& is, DCBody& body) {
  const int eof = std::char_traits<char>::eof();

  // frame: "<" frame text ">"
  body.frame.reset();
  body.isFixed = false;
  QV::expect(is, "<");
  is >> body.frame;
  QV::expect(is, ">");

  // attributes, in reading order
  QV::Array<QV::Item> read;
  for (;;) {
    // token up to white space, ";", "(" or "["; an empty one must be the closing ";"
    QV::skip(is, QV::whiteSpace);
    std::string token = QV::readUntil(is, " \t;([\n\r");
    if (token.empty()) {
      if (is.get() == ';') break;
      QV_HALT("error");
    }

    // the item: numbers, text or flag, told by the character after the token
    QV::Item item;
    int c = is.get();
    if (c == '(') {
      for (;;) {
        QV::skip(is, QV::whiteSpace);
        int d = is.get();
        if (d == ')' || d == eof) break;
        is.putback((char)d);
        double x;
        is >> x;
        if (!is) break;
        item.values.append(x);
      }
    } else if (c == '[') {
      item.text = QV::readUntil(is, "]");
      is.get();
    } else if (c != eof) {
      is.putback((char)c);
    }
    if (!is) QV_HALT("body read error: in " << token);
    item.typeIndex = registerAttribute(token, item.values.N());
    read.append(item);
  }

  // attributes := the items read, newest first
  uint32_t n = body.attributes.N();
  body.attributes.resizeKeep(n + read.N());
  for (uint32_t i = n; i-- > 0;) body.attributes(i + read.N()) = body.attributes(i);
  for (uint32_t i = 0; i < read.N(); i++) body.attributes(i) = read(read.N() - 1 - i);
}

// Reads "( n numbers )"; the stream state tells whether it worked.
static void readNumbers(std::istream& is, double* v, int n) {
  QV::expect(is, "(");
  for (int i = 0; i < n; i++) is >> v[i];
  QV::expect(is, ")");
}

// joint record: "<" frame "|" frame "|" frame ">" then letters p m j a b up to ";"
void readJoint(std::istream& is, DCJoint& joint) {
  const int eof = std::char_traits<char>::eof();

  // frames: parentToJoint | jointMotion | jointToChild
  joint.reset();
  QV::expect(is, "<");
  is >> joint.parentToJoint;
  QV::expect(is, "|");
  is >> joint.jointMotion;
  QV::expect(is, "|");
  is >> joint.jointToChild;
  QV::expect(is, ">");

  // settings, one letter each
  for (;;) {
    QV::skip(is, QV::whiteSpace);
    int c = is.get();
    if (c == eof) QV_HALT("joint read error: in ");
    if (c == ';') break;
    double v[2];
    switch (c) {
      case '%':
        QV::skipLine(is);
        break;
      case 'p':
        readNumbers(is, v, 2);
        joint.lo = v[0];
        joint.hi = v[1];
        break;
      case 'm':
        joint.hasMotor = true;
        break;
      case 'j':
        QV::expect(is, "(");
        is >> joint.jointType;
        QV::expect(is, ")");
        break;
      case 'a':
        readNumbers(is, v, 1);
        joint.extraA = v[0];
        break;
      case 'b':
        readNumbers(is, v, 1);
        joint.extraB = v[0];
        break;
      default:
        QV_WARNING("unknown Joint read tag: " << (char)c);
    }
    if (!is) QV_HALT("joint read error: in " << (char)c);
  }
}

// "<DCGraph>", records "B name ...", "J parent-child ...", "% comment" lines, "</DCGraph>"
void readDCGraph(std::istream& is, DCGraph& graph) {
  typedef DCGraph::Node Node;
  const int eof = std::char_traits<char>::eof();

  // opening tag, then an empty graph
  QV::expect(is, "<DCGraph>");
  QV_CHECK(is.good(), "could not read graph tag");
  graph.clear();
  graph.dofCount = -1;

  // records up to "<"; bodyByName keeps the first body of each name; every frame is
  // checked against the bounds of the physics engine as soon as it is read
  std::unordered_map<std::string, Node*> bodyByName;
  for (;;) {
    QV::skip(is, QV::whiteSpace);
    int c = is.get();
    if (c == '<' || c == eof) break;  // at the end of input the stop tag check below fails
    if (c == '%') {
      QV::skipLine(is);
    } else if (c == 'B') {
      // body: name up to white space, then the record
      Node* node = graph.new_node(nullptr, 1);
      QV::skip(is, QV::whiteSpace);
      node->payload.name = QV::readUntil(is, QV::whiteSpace);
      bodyByName.emplace(node->payload.name, node);
      readBody(is, node->payload);
      checkRobotFrame(node->payload.frame, "body", node->payload.name, "frame");
    } else if (c == 'J') {
      // joint: parent name up to white space or "-", "-", child name up to white space
      QV::skip(is, QV::whiteSpace);
      std::string from = QV::readUntil(is, " -\t\r\n");
      auto parent = bodyByName.find(from);
      if (parent == bodyByName.end()) QV_HALT("reading edge: don't know from-name " << from);
      QV::expect(is, "-");
      QV::skip(is, QV::whiteSpace);
      std::string to = QV::readUntil(is, QV::whiteSpace);
      auto child = bodyByName.find(to);
      if (child == bodyByName.end()) QV_HALT("reading edge: don't know to-name " << to);
      DCGraph::Edge* edge = graph.new_edge(parent->second, child->second);
      readJoint(is, edge->payload);
      std::string name = from + "-" + to;
      checkRobotFrame(edge->payload.parentToJoint, "joint", name, "parentToJoint");
      checkRobotFrame(edge->payload.jointMotion, "joint", name, "jointMotion");
      checkRobotFrame(edge->payload.jointToChild, "joint", name, "jointToChild");
    } else {
      QV_HALT("don't know tag " << (char)c << " when reading DCGraph");
    }
  }

  // closing tag
  QV::expect(is, "/DCGraph>");
  QV_CHECK(is.good(), "could not read DCGraph stop tag");
}
