/*
 * Feeds robot descriptions as strings to readDCGraph and checks the bodies, joints, frames and
 * attributes that come out, or the way reading stops. Well-formed text is read in the test process
 * itself. Text with a known error goes through death tests that match the halt message, while
 * damaged or huge text goes through readInChild, whose Outcome expectGraphOrHalt judges. Attribute
 * names and their value counts are registered for the whole process, so a name used with one count
 * in one test cannot be used with another count later.
 */
#include "sim/dcgraph.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A robot with every kind of record: comments, numeric, flag and text attributes,
// joints with both spellings of the body pair and every joint letter.
const char* const exampleFile =
    "<DCGraph>\n"
    "% a two-link arm\n"
    "B base <t(0 0 0.5)> m(1) s(0.2 0.2 0.2 0.1) o(0) fix ;\n"
    "B upper <> m(1) s(0 0 0.4 0.05) ;\n"
    "J base-upper <t(0 0 0.1) d(90 0 1 0)|d(30 1 0 0)|t(0 0 0.2)> p(-1.5 1.5) ;\n"
    "B lower <t(1 2 3) s2> m(2) s(0 0 0.3 0.04) c(1 0 0) f[lower.obj] ;\n"
    "J upper - lower <t(0 0 0.4)|q(1 0 0 0)|> p(-2 2) m j(3) a(0.5) b(-1) ;\n"
    "% the end\n"
    "</DCGraph>\n";

// Reads a graph from a text.
void readText(const std::string& text, DCGraph& g) {
  std::istringstream s(text);
  readDCGraph(s, g);
}

// A file made of the given records between the tags.
std::string file(const std::string& records) { return "<DCGraph>\n" + records + "\n</DCGraph>\n"; }

// The halt frame around a message, as a regular expression.
std::string halt(const std::string& message) { return "HALT:.*\n --- " + message; }

// A text as a regular expression that matches it literally.
std::string literal(const std::string& text) {
  // Unescaped, the parentheses of a printed vector would form a group and the plus of an exponent
  // would be a repetition: "(1e+155 0 0)" has to become "\(1e\+155 0 0\)" to match itself.
  std::string r;
  for (char c : text) {
    if (std::strchr(".[]{}()*+?^$|\\", c)) r += '\\';
    r += c;
  }
  return r;
}

// How reading a text in a process of its own ended.
struct Outcome {
  bool read = false;  // readDCGraph returned and the process exited with 0
  int signal = 0;     // the signal that ended it otherwise
  // Stays -1 when a signal ended the process, so a crash cannot be mistaken for the halt status 1.
  int status = -1;    // its exit status when it exited
  std::string err;    // its standard error
};

// Reads text in a forked process (standard output dropped, a hang ends it by an alarm).
Outcome readInChild(const std::string& text) {
  int pipeEnds[2];
  // Without a pipe the default Outcome goes back, neither read nor exited, and expectGraphOrHalt
  // reports it as a failure.
  if (pipe(pipeEnds) != 0) return Outcome();
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    // The halt frame is written to standard error, so that stream goes into the pipe for the
    // parent to search.
    dup2(pipeEnds[1], 2);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    // SIGALRM ends the child by default after 60 seconds, so a reader caught in a loop shows up as
    // a signal with status -1 and the test run goes on.
    alarm(60);
    DCGraph g;
    readText(text, g);
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
    // from the test process; a plain exit would run them a second time.
    _exit(0);
  }
  // The parent has to give up its own copy of the write end. While any writer is open, read would
  // wait at the end of the data instead of returning 0, and the loop below would hang.
  close(pipeEnds[1]);
  Outcome r;
  char buffer[4096];
  // The pipe is emptied before waitpid. A child that writes more than the pipe holds blocks until
  // someone reads, so waiting first could leave both processes stuck.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) r.err.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning just for a process that exited and WTERMSIG just for one that was
  // signalled, hence the test in front of each.
  r.read = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Whether err holds a halt frame with one of the reader's messages.
bool haltsWithReaderMessage(const std::string& err) {
  // These are beginnings of messages: the names and values that follow depend on the damaged text
  // and are not compared. A new halt message in the reader needs an entry here, or the corruption
  // tests fail on it.
  static const char* const messages[] = {
      "could not read graph tag", "could not read DCGraph stop tag", "don't know tag ",
      "reading edge: don't know from-name ", "reading edge: don't know to-name ",
      "error reading `", "could not read Frame struct", "error --- ", "body read error: in ",
      "joint read error: in ", "size mismatch when reading attribute `"};
  size_t frame = err.find("HALT:");
  if (frame == std::string::npos) return false;
  // The search starts at the frame, so a similar separator in warnings printed earlier is passed
  // over.
  size_t at = err.find("\n --- ", frame);
  if (at == std::string::npos) return false;
  // Skips the 6 characters of the separator, then the 14 of "CHECK failed: " when present, so that
  // checks and plain halts are compared with the same list.
  std::string message = err.substr(at + 6);
  if (message.compare(0, 14, "CHECK failed: ") == 0) message = message.substr(14);
  for (const char* m : messages)
    if (message.compare(0, std::string(m).size(), m) == 0) return true;
  return false;
}

// Reading either gave a graph or stopped through the check frame with one of the reader's messages.
void expectGraphOrHalt(const std::string& text, const std::string& what) {
  // What was read is not examined: damaged text may still form a valid graph, and exit status 0 is
  // enough. Status 2, which frames beyond the engine bounds give, does not pass as a halt here.
  Outcome r = readInChild(text);
  if (r.read) return;
  EXPECT_EQ(r.status, 1) << what << " (signal " << r.signal << ")";  // a halt, not a crash
  EXPECT_TRUE(haltsWithReaderMessage(r.err)) << what << "\n" << r.err.substr(0, 2000);
}

// a and b agree component by component.
void expectNear(const geo3d::Vector& a, const geo3d::Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-15);
  EXPECT_NEAR(a.y, b.y, 1e-15);
  EXPECT_NEAR(a.z, b.z, 1e-15);
}

// q is the rotation by degrees about (x, y, z).
void expectRotation(const geo3d::Quaternion& q, double degrees, double x, double y, double z) {
  // The components are compared directly, so the sign counts: -q describes the same rotation as q
  // but fails.
  geo3d::Quaternion r;
  r.setDegAxis(degrees, x, y, z);
  EXPECT_NEAR(q.w, r.w, 1e-15);
  EXPECT_NEAR(q.x, r.x, 1e-15);
  EXPECT_NEAR(q.y, r.y, 1e-15);
  EXPECT_NEAR(q.z, r.z, 1e-15);
}

// The values of an attribute; {-999} when there is none.
std::vector<double> values(const QV::Array<double>* a) {
  // A flag is present with no values and gives an empty vector, so absence needs a value of its
  // own to be told apart from it.
  if (!a) return {-999};
  return std::vector<double>(a->elements, a->elementsEnd);
}

}  // namespace

//---------------------------------- records ------------------------------------------------------

TEST(DCGraph, NewRecords) {
  DCBody b;
  EXPECT_EQ(b.name, "");
  EXPECT_EQ(b.frame.scale, 1);
  EXPECT_EQ(b.attributes.N(), 0u);
  EXPECT_FALSE(b.isFixed);
  EXPECT_EQ(b.engineBody, nullptr);
  EXPECT_EQ(b.shapeSize.N(), 4u);
  EXPECT_EQ(b.color.N(), 3u);
  DCJoint j;
  // The fields are first moved off their defaults, since reset on a fresh joint would prove
  // nothing.
  j.lo = 3;
  j.hasMotor = j.isWeld = true;
  j.jointType = DCJoint::slider;
  j.jointMotion.multiplyScale(2);
  j.reset();
  EXPECT_EQ(j.lo, 0);
  EXPECT_EQ(j.hi, 0);
  EXPECT_EQ(j.jointType, (unsigned)DCJoint::hinge);
  EXPECT_FALSE(j.hasMotor || j.isWeld);
  EXPECT_EQ(j.jointMotion.scale, 1);
  EXPECT_EQ(j.extraA, 0);
  EXPECT_EQ(j.engineJoint, nullptr);
  EXPECT_EQ(j.engineMotor, nullptr);
  // Reading a file puts dofCount back to this value as well, as ReadsExample checks.
  EXPECT_EQ(DCGraph().dofCount, -1);
}

TEST(DCGraph, ReadsExample) {
  DCGraph g;
  // A stale count, which reading must discard: it is back at -1 below.
  g.dofCount = 5;
  readText(exampleFile, g);
  readText(exampleFile, g);  // reading again replaces the contents
  ASSERT_EQ(g.nodeCount, 3u);
  ASSERT_EQ(g.edgeCount, 2u);
  EXPECT_EQ(g.dofCount, -1);
  const char* names[] = {"base", "upper", "lower"};
  // The linked list and the ids both follow the order of the B records in the file, so the list
  // walk and the counter stay in step.
  DCGraph::Node* n = g.first;
  for (uint32_t i = 0; i < 3; i++, n = n->next) {
    EXPECT_EQ(n->id, i);
    EXPECT_EQ(n->payload.name, names[i]);
  }
  const DCBody& base = g.nodes(0)->payload;
  const DCBody& upper = g.nodes(1)->payload;
  const DCBody& lower = g.nodes(2)->payload;

  // frames
  expectNear(base.frame.pos, geo3d::Vector(0, 0, 0.5));
  expectNear(upper.frame.pos, geo3d::Vector());
  expectNear(lower.frame.pos, geo3d::Vector(1, 2, 3));
  // The scale is written without parentheses, as s2. Standing after t(1 2 3), it leaves the
  // translation as it was.
  EXPECT_EQ(lower.frame.scale, 2);

  // attributes, newest first
  ASSERT_EQ(base.attributes.N(), 4u);
  const char* baseOrder[] = {"fix", "o", "s", "m"};
  for (uint32_t i = 0; i < 4; i++)
    EXPECT_EQ(QV::itemTypes(base.attributes(i).typeIndex).name, baseOrder[i]);
  EXPECT_EQ(values(findAttribute(base, "m", 1)), std::vector<double>{1});
  EXPECT_EQ(values(findAttribute(base, "s", 4)), (std::vector<double>{0.2, 0.2, 0.2, 0.1}));
  EXPECT_EQ(values(findAttribute(base, "o", 1)), std::vector<double>{0});
  // The flag is there but carries no numbers, so the result is empty; a missing flag would give
  // {-999}.
  EXPECT_EQ(values(findAttribute(base, "fix", 0)), std::vector<double>{});
  EXPECT_EQ(findAttribute(upper, "fix", 0), nullptr);
  EXPECT_EQ(findAttribute(upper, "o", 1), nullptr);
  EXPECT_EQ(values(findAttribute(lower, "c", 3)), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(findAttributeText(lower, "f"), "lower.obj");
  // A missing text attribute reads as an empty string, not as an error.
  EXPECT_EQ(findAttributeText(base, "f"), "");
  EXPECT_FALSE(base.isFixed);  // the world sets it from the flag

  // joints
  const DCGraph::Edge* e0 = g.edges(0);
  const DCGraph::Edge* e1 = g.edges(1);
  EXPECT_EQ(e0->from, g.nodes(0));
  EXPECT_EQ(e0->to, g.nodes(1));
  EXPECT_EQ(e1->from, g.nodes(1));
  EXPECT_EQ(e1->to, g.nodes(2));
  const DCJoint& j0 = e0->payload;
  expectNear(j0.parentToJoint.pos, geo3d::Vector(0, 0, 0.1));
  expectRotation(j0.parentToJoint.rot, 90, 0, 1, 0);
  expectRotation(j0.jointMotion.rot, 30, 1, 0, 0);
  expectNear(j0.jointToChild.pos, geo3d::Vector(0, 0, 0.2));
  EXPECT_EQ(j0.lo, -1.5);
  EXPECT_EQ(j0.hi, 1.5);
  // This joint has no j letter, so it keeps the default type.
  EXPECT_EQ(j0.jointType, (unsigned)DCJoint::hinge);
  EXPECT_FALSE(j0.hasMotor);
  const DCJoint& j1 = e1->payload;
  expectNear(j1.parentToJoint.pos, geo3d::Vector(0, 0, 0.4));
  // The numbers of q(...) start with w, so q(1 0 0 0) is the identity rotation.
  EXPECT_EQ(j1.jointMotion.rot.w, 1);
  EXPECT_EQ(j1.jointType, (unsigned)DCJoint::slider);
  EXPECT_TRUE(j1.hasMotor);
  EXPECT_EQ(j1.lo, -2);
  EXPECT_EQ(j1.extraA, 0.5);
  EXPECT_EQ(j1.extraB, -1);
  EXPECT_EQ(j1.engineJoint, nullptr);
}

// The body pair may be written with or without blanks, tabs or a line break around the dash. Stray
// semicolons between the frames do not end the record. A percent sign drops the rest of its line:
// in the sixth case j(3) lies in the comment, so the type stays 0, while m and p( -1 2 ) before it
// count. The number in j(...) is stored as given, 7 included.
TEST(DCGraph, JointLines) {
  struct Case {
    const char* joint;
    double lo, hi;
    unsigned type;
    bool motor;
  } cases[] = {
      {"J a - b <||> ;", 0, 0, 0, false},
      {"J a-b <||> ;", 0, 0, 0, false},
      {"J\ta\t-\n b <||>;", 0, 0, 0, false},
      {"J a-b <||> j(1) ;", 0, 0, 1, false},
      {"J a-b <||> j(7) p(1 1) ;", 1, 1, 7, false},
      {"J a-b <||> m p( -1 2 ) % letters after a comment are dropped: j(3)\n ;", -1, 2, 0, true},
      {"J a-b <t(1 0 0);|;|> ;", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joint);
    DCGraph g;
    readText(file(std::string("B a <> ;\nB b <> ;\n") + c.joint), g);
    ASSERT_EQ(g.edgeCount, 1u);
    EXPECT_EQ(g.edges(0)->from, g.nodes(0));
    EXPECT_EQ(g.edges(0)->to, g.nodes(1));
    const DCJoint& j = g.edges(0)->payload;
    EXPECT_EQ(j.lo, c.lo);
    EXPECT_EQ(j.hi, c.hi);
    EXPECT_EQ(j.jointType, c.type);
    EXPECT_EQ(j.hasMotor, c.motor);
  }
}

TEST(DCGraph, UnknownJointLetterWarns) {
  DCGraph g;
  // Capturing starts before the read because the warning is printed during it.
  testing::internal::CaptureStderr();
  readText(file("B a <> ;\nB b <> ;\nJ a-b <||> x p(1 2) ;"), g);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unknown Joint read tag: x"), std::string::npos) << err;
  // The unknown letter is skipped without losing what follows: p(1 2) is still read, so hi is 2.
  EXPECT_EQ(g.edges(0)->payload.hi, 2);
}

// Two bodies may share a name; both become nodes, with ids 0 and 1. The percent sign is handled
// differently by record: among the attributes of a body it is an ordinary name, whereas in a joint
// or between records it starts a comment.
TEST(DCGraph, NamesAndRepeatedAttributes) {
  DCGraph g;
  readText(file("B a <> m(1) m(2) %(3) ;\nB a <> ;\nB b <> ;\nJ a-b <||> ;\nJ b-a <||> ;"), g);
  // joints refer to the first body of a name
  EXPECT_EQ(g.edges(0)->from, g.nodes(0));
  EXPECT_EQ(g.edges(1)->to, g.nodes(0));
  EXPECT_EQ(g.nodes(1)->inCount + g.nodes(1)->outCount, 0u);
  // the later occurrence wins; "%" inside a body is an attribute name
  const DCBody& a = g.nodes(0)->payload;
  EXPECT_EQ(values(findAttribute(a, "m", 1)), std::vector<double>{2});
  EXPECT_EQ(values(findAttribute(a, "%", 1)), std::vector<double>{3});
}

// The attributes of a body run up to the next semicolon, so the joint on the following line is
// taken apart into flags of b. With m(1) that makes 1 + 3 = 4 attributes and no edge, and nothing
// halts.
TEST(DCGraph, MissingSemicolonSwallowsNextRecord) {
  DCGraph g;
  readText(file("B a <> ;\nB b <> m(1)\nJ a-b <||> ;"), g);
  ASSERT_EQ(g.nodeCount, 2u);
  EXPECT_EQ(g.edgeCount, 0u);
  const DCBody& b = g.nodes(1)->payload;
  EXPECT_EQ(b.attributes.N(), 4u);  // m J a-b <||>
  EXPECT_NE(findAttribute(b, "J", 0), nullptr);
  EXPECT_NE(findAttribute(b, "a-b", 0), nullptr);
  EXPECT_NE(findAttribute(b, "<||>", 0), nullptr);
}

// Covers blanks and a carriage return before the start tag, records directly against the tags, a
// blank inside the stop tag, and empty comments, one of them inside a record's neighbourhood. Each
// text must still give the single body a.
TEST(DCGraph, CommentsAndSpacing) {
  const char* texts[] = {
      "<DCGraph>\nB a <> ;\n% last line is a comment\n</DCGraph>",
      "  \r\n<DCGraph>B a <>;</DCGraph>",
      "<DCGraph>\nB a <> ;\n< /DCGraph>",
      "<DCGraph>\n%\n%%\nB a <>\n;\n%\n</DCGraph>",
  };
  for (const char* t : texts) {
    DCGraph g;
    readText(t, g);
    EXPECT_EQ(g.nodeCount, 1u) << t;
    EXPECT_EQ(g.nodes(0)->payload.name, "a");
  }
}

TEST(DCGraph, AttributeRegistry) {
  // New names get consecutive indices and a known name gets its old one back. The expectation i +
  // 1 holds because these names are used by no other test here; registering them earlier would
  // break it.
  uint32_t i = registerAttribute("registry_test_a", 2);
  EXPECT_EQ(registerAttribute("registry_test_a", 2), i);
  EXPECT_EQ(registerAttribute("registry_test_b", 0), i + 1);
  EXPECT_EQ(QV::itemTypes(i).name, "registry_test_a");
  EXPECT_EQ(QV::itemTypes(i).count, 2u);
  // A name is tied to its first value count, here 2, and asking for it with 3 halts.
  EXPECT_DEATH(registerAttribute("registry_test_a", 3),
               halt("CHECK failed: size mismatch when reading attribute `registry_test_a'"));

  // lookups register what they look for, and check the count
  DCGraph g;
  // Reading fixes the counts for the lookups below: lookup_m has 2 values and lookup_fix has 1.
  readText(file("B a <> lookup_m(1 2) lookup_fix(1) ;"), g);
  const DCBody& a = g.nodes(0)->payload;
  // The lookup finds nothing but registers lookup_new with count 1, which is why registering it
  // with count 2 on the next line halts. The order of the two lines matters.
  EXPECT_EQ(findAttribute(a, "lookup_new", 1), nullptr);
  EXPECT_DEATH(registerAttribute("lookup_new", 2), "size mismatch");
  EXPECT_DEATH(findAttribute(a, "lookup_m", 1),
               halt("CHECK failed: size mismatch when reading attribute `lookup_m'"));
  EXPECT_DEATH(findAttribute(a, "lookup_fix", 0),
               halt("CHECK failed: size mismatch when reading attribute `lookup_fix'"));
  // A text lookup is checked like a numeric one, so asking for the text of an attribute that was
  // read with numbers halts instead of returning an empty string.
  EXPECT_DEATH(findAttributeText(a, "lookup_m"), "size mismatch");
  // The count outlives the graph it came from: lookup_m was read with 2 values above, so a
  // different text giving it 1 value halts.
  EXPECT_DEATH(readText(file("B b <> lookup_m(1) ;"), g),
               halt("CHECK failed: size mismatch when reading attribute `lookup_m'"));
}

//---------------------------------- malformed files ----------------------------------------------

TEST(DCGraph, MalformedStops) {
  // Joints are resolved to bodies as they are read, so the cases that need two known bodies put
  // these records first. A J record ahead of its bodies halts even though they follow later in the
  // file.
  const char* bodies = "B a <> ;\nB b <> ;\n";
  // The messages go into the regular expression unescaped, so they must hold no operators such as
  // parentheses or plus signs. Where a message ends in "---", the end of the halt text is matched
  // too, which pins down the reported name: "J a b" without a dash leaves the to-name empty, hence
  // the two blanks before the dashes. "in  ---" likewise stands for an empty tag, at a joint whose
  // text ends before its semicolon.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "CHECK failed: could not read graph tag"},
      {"<DCGraf>", "CHECK failed: could not read graph tag"},
      {"<DCGraph>", "CHECK failed: could not read DCGraph stop tag"},
      {"<DCGraph>\nB a <> ;\n", "CHECK failed: could not read DCGraph stop tag"},
      {"<DCGraph>\nB a <> ;\n% no end", "CHECK failed: could not read DCGraph stop tag"},
      {"<DCGraph>\n</DCGraf>", "CHECK failed: could not read DCGraph stop tag"},
      {"<DCGraph>\n<", "CHECK failed: could not read DCGraph stop tag"},
      {file("X"), "don't know tag X when reading DCGraph"},
      {file("b a <> ;"), "don't know tag b when reading DCGraph"},
      {file("J a-b <||> ;\nB a <> ;\nB b <> ;"), "reading edge: don't know from-name a ---"},
      {file("B a <> ;\nJ a-b <||> ;\nB b <> ;"), "reading edge: don't know to-name b ---"},
      {file(std::string(bodies) + "J a b <||> ;"), "reading edge: don't know to-name  ---"},
      {file(std::string(bodies) + "J A-b <||> ;"), "reading edge: don't know from-name A ---"},
      {file("B a <t(1 2)> ;"), "error reading `t' parameters in frame"},
      {"<DCGraph>\nB a <t(1 2 3)", "could not read Frame struct"},
      {file("B a t(1 2 3)> ;"), "could not read Frame struct"},
      {file("B a <t(1 2 3) ;"), "error ---"},
      {file("B a <> (1) ;"), "error ---"},
      {"<DCGraph>\nB a <>", "error ---"},
      {file("B a <> m(1 x) ;"), "body read error: in m ---"},
      {"<DCGraph>\nB a <> m(1 2", "body read error: in m ---"},
      {"<DCGraph>\nB a <> f[abc", "body read error: in f ---"},
      {"<DCGraph>\nB a <> fix", "body read error: in fix ---"},
      {file(std::string(bodies) + "J a-b <|> ;"), "could not read Frame struct"},
      {file(std::string(bodies) + "J a-b <||| ;"), "joint read error: in "},
      {file(std::string(bodies) + "J a-b <||> p(1) ;"), "joint read error: in p ---"},
      {file(std::string(bodies) + "J a-b <||> j(x) ;"), "joint read error: in j ---"},
      {file(std::string(bodies) + "J a-b <||> a(1 2) ;"), "joint read error: in a ---"},
      {file(std::string(bodies) + "J a-b <||> b ;"), "joint read error: in b ---"},
      {"<DCGraph>\nB a <> ;\nB b <> ;\nJ a-b <||>", "joint read error: in  ---"},
      {"<DCGraph>\nB a <> ;\nB b <> ;\nJ a-b <||> %", "joint read error: in % ---"},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(
        {
          DCGraph g;
          readText(c.text, g);
        },
        halt(c.message))
        << c.text;
}

// Frames the physics engine cannot take stop as they are read, with status 2 (a mistake in
// the user's robot file), naming the body or the joint, the frame and the value; frames at
// the bounds read.
TEST(DCGraph, FramesBeyondTheEngineBoundsStopNamingTheRecord) {
  const std::string bodies = "B a <> ;\nB b <> ;\n";
  // The messages hold what is printed, with six significant digits: -1000001 appears as -1e+06,
  // equal to the bound in print though beyond it in value. In the scaled cases 1e300 * 1e300
  // overflows to infinity, and adding the opposite infinity gives a NaN. For the two rotations the
  // w component is 1e200 * 1e200 + 1e200 * 1e200, again infinity. So the check has to look at the
  // composed frame, not at the numbers in the file.
  struct Case {
    std::string records, message;
  } cases[] = {
      {"B a <t(1e155 0 0)> ;", "body `a': frame translation (1e+155 0 0) lies beyond the bound "
                               "1e+06 m that the physics engine can take"},
      {"B a <t(0 -1000001 0)> ;", "body `a': frame translation (0 -1e+06 0) lies beyond"},
      {"B a <v(1e308 0 0)> ;", "body `a': frame velocity (1e+308 0 0) lies beyond the bound 1e+06 m/s"},
      {"B a <w(0 0 2e6)> ;",
       "body `a': frame angular velocity (0 0 2e+06) lies beyond the bound 1e+06 rad/s"},
      // each number finite, the frame not: a translation scaled beyond the doubles
      {"B a <s1e300 t(1e300 0 0)> ;", "body `a': frame translation (inf "},
      {"B a <s1e300 t(1e300 0 0) t(-1e300 0 0)> ;", "body `a': frame translation (-nan "},
      {"B a <q(1e200 1e200 0 0) q(1e200 -1e200 0 0)> ;", "body `a': frame rotation (inf "},
      {bodies + "J a-b <t(2e6 0 0)||> ;", "joint `a-b': parentToJoint translation (2e+06 0 0) lies beyond"},
      {bodies + "J a-b <|v(0 1e7 0)|> ;", "joint `a-b': jointMotion velocity (0 1e+07 0) lies beyond"},
      {bodies + "J a-b <||w(1e7 0 0)> ;", "joint `a-b': jointToChild angular velocity (1e+07 0 0) lies beyond"},
  };
  // Here literal is needed, because the messages contain parentheses and plus signs. The ".*"
  // after it lets a case give just the beginning of its message.
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          DCGraph g;
          readText(file(c.records), g);
        },
        testing::ExitedWithCode(2), halt(literal(c.message) + ".* ---"))
        << c.records;

  // at the bounds
  DCGraph g;
  // The bounds are inclusive: exactly 1e6, with either sign, is accepted for translation, velocity
  // and angular velocity, in bodies and in joints.
  readText(file("B a <t(1e6 -1e6 1e6) v(1e6 0 -1e6) w(0 1e6 0)> ;\nB b <> ;\n"
                "J a-b <t(-1e6 0 0)|v(1e6 0 0)|w(0 0 1e6)> ;"),
           g);
  EXPECT_EQ(g.nodes(0)->payload.frame.pos.x, 1e6);
  EXPECT_EQ(g.edges(0)->payload.jointToChild.angvel.z, 1e6);
}

TEST(DCGraph, EveryPrefixReadsOrHalts) {
  const std::string text = exampleFile;
  // The range includes the empty text and the whole one. Just the last two prefixes hold the
  // complete stop tag, with and without the final line break, and they alone may be read.
  for (size_t n = 0; n <= text.size(); n++) {
    std::string prefix = text.substr(0, n);
    Outcome r = readInChild(prefix);
    bool complete = prefix.find("</DCGraph>") != std::string::npos;
    EXPECT_EQ(r.read, complete) << n << ": " << prefix;
    // Not being read is not enough, since a crash would look the same. The incomplete prefix is
    // run in a second child to check that it halted with a reader message.
    if (!complete) expectGraphOrHalt(prefix, "prefix of " + std::to_string(n));
  }
}

TEST(DCGraph, CorruptedFilesReadOrHalt) {
  const std::string text = exampleFile;
  // every byte replaced by a zero, a high byte, a delimiter or a blank
  const char replacements[] = {'\0', '\xff', ';', '>', ')', '|', ' '};
  // One byte is damaged at a time, on a fresh copy, so a failure names the position and the value
  // that caused it.
  for (size_t i = 0; i < text.size(); i++)
    for (char c : replacements) {
      std::string t = text;
      t[i] = c;
      expectGraphOrHalt(t, "byte " + std::to_string(i) + " := " + std::to_string((int)c));
    }
  // random insertions, deletions and replacements of random bytes
  std::mt19937 rnd(7);
  // The fixed seed repeats the same 200 variants in each run. The generator's raw output is used
  // with a remainder instead of a standard distribution, whose results may differ between
  // libraries, so the number in a failure message is enough to find the variant again.
  for (int k = 0; k < 200; k++) {
    std::string t = text;
    for (int edits = 1 + rnd() % 4; edits > 0; edits--) {
      // The position may equal the length. Inserting there appends, but erasing or replacing needs
      // an existing byte, hence the tests in those two branches; such an edit is then simply
      // dropped.
      size_t at = rnd() % (t.size() + 1);
      char byte = (char)(rnd() % 256);
      switch (rnd() % 3) {
        case 0: t.insert(at, 1, byte); break;
        case 1: if (at < t.size()) t.erase(at, 1); break;
        default: if (at < t.size()) t[at] = byte;
      }
    }
    expectGraphOrHalt(t, "random variant " + std::to_string(k));
  }
}

TEST(DCGraph, HugeAndEndlessInputsReadOrHalt) {
  // 2 << 20 is 2097152 characters, enough to expose a fixed buffer or a slow copy per character.
  std::string longName(2 << 20, 'n');
  std::string garbage;
  std::mt19937 rnd(3);
  for (int i = 0; i < 100000; i++) garbage.push_back((char)(rnd() % 256));
  // A frame that never closes: 200000 translations are composed before the text runs out.
  std::string endlessFrame = "<DCGraph>\nB a <";
  for (int i = 0; i < 200000; i++) endlessFrame += "t(1 1 1) ";
  std::string manyFlags = "B a <> ";
  // The remainder gives 200000 flags but just 1000 different names, so the attribute list grows
  // large while the registry of names stays small.
  for (int i = 0; i < 200000; i++) manyFlags += "g" + std::to_string(i % 1000) + " ";
  const std::string cases[] = {
      "<DCGraph>\nB " + longName,
      "<DCGraph>\nB " + longName + " <> ;\nJ " + longName + "-" + longName + " <||> ;",
      "<DCGraph>\n" + garbage,
      garbage,
      "<DCGraph>\nB a " + std::string(100000, '<'),
      "<DCGraph>\nB a <> " + std::string(100000, '(') + " ;\n</DCGraph>",
      "<DCGraph>\nB a <> x[" + std::string(100000, '[') + " ;\n</DCGraph>",
      "<DCGraph>\nB a <> ;\nB b <> ;\nJ a-b <||> " + std::string(100000, '|'),
      endlessFrame,
      "<DCGraph>\n" + std::string(100000, '%'),
  };
  // Only the first 60 characters label a failure, since a whole case can run to megabytes.
  for (const std::string& t : cases) expectGraphOrHalt(t, t.substr(0, 60));

  // large valid files are read
  DCGraph g;
  readText(file("B " + longName + " <> ;\nB b <> ;\nJ " + longName + "-b <||> ;"), g);
  EXPECT_EQ(g.nodes(0)->payload.name.size(), longName.size());
  EXPECT_EQ(g.edgeCount, 1u);
  readText(file(manyFlags + ";"), g);
  // Repeated flags are kept, not merged: each of the 200000 occurrences is an attribute of its
  // own.
  EXPECT_EQ(g.nodes(0)->payload.attributes.N(), 200000u);
  EXPECT_NE(findAttribute(g.nodes(0)->payload, "g999", 0), nullptr);
}
