// The run's manifest, run.json: what the run is (program, robot, every setting read with its
// value and origin), when it does what (the schedule: iterations, the switch, which steps are
// learned and which tested, the evaluations) and how its data files are laid out (each file's
// lines and columns). Tools read it instead of replaying the program. It is written whole at
// start-up, once the data files are open, beside them: into run.json.tmp, then renamed over
// run.json, so that a folder holds either the previous manifest or this run's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/json_writer.h"
#include "app/run.h"
#include "app/settings_table.h"
#include "control/controller.h"
#include "sim/dcgraph.h"
#include "src/learner/learner.h"
#include "std/check.h"
#include "std/output_file.h"
#include "std/parameter.h"

namespace QV {

// The source commit inside the version text "invdyn 1.0 (commit abc)".
static std::string sourceCommit(const std::string& version) {
  size_t start = version.find("(commit ");
  if (start == std::string::npos) return "unknown";
  start += 8;
  return version.substr(start, version.find(')', start) - start);
}

// The name of each joint coordinate in state order: the joint's own name (URDF), else the
// name of the body it moves; the two coordinates of a universal joint get "/1" and "/2".
static std::vector<std::string> coordinateNames(const DCGraph& graph) {
  std::vector<std::string> names;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCGraph::Edge* e = graph.edges(k);
    const DCJoint& j = e->payload;
    std::string name = j.name.empty() ? e->to->payload.name : j.name;
    if (j.jointType == DCJoint::fixed) continue;
    if (j.jointType == DCJoint::universal) {
      names.push_back(name + "/1");
      names.push_back(name + "/2");
    } else {
      names.push_back(name);
    }
  }
  return names;
}

// The words of an origin in the manifest.
static const char* originWord(SettingOrigin origin) {
  return origin == settingFromCommandLine ? "command line"
         : origin == settingFromConfigFile ? "config file"
                                           : "default";
}

// Column names "group[i]" for i = 0 .. n-1 of each group in turn, or, interleaved, of every
// group for joint 0, then for joint 1, ...
static void columns(JsonWriter& w, std::initializer_list<const char*> groups, uint32_t n,
                    bool interleaved) {
  w.key("columns");
  w.beginArray();
  if (interleaved) {
    for (uint32_t i = 0; i < n; i++)
      for (const char* g : groups) w.string(std::string(g) + "[" + std::to_string(i) + "]");
  } else {
    for (const char* g : groups)
      for (uint32_t i = 0; i < n; i++) w.string(std::string(g) + "[" + std::to_string(i) + "]");
  }
  w.endArray();
}

// One data file: its name, what one line is, and its columns (none for a text file).
static void dataFile(JsonWriter& w, const char* name, const char* lines, bool written,
                     std::initializer_list<const char*> groups, uint32_t n, bool interleaved) {
  w.beginObject();
  w.key("name");
  w.string(name);
  w.key("lines");
  w.string(lines);
  w.key("written");
  w.boolean(written);
  if (groups.size()) {
    columns(w, groups, n, interleaved);
  } else {
    w.key("columns");
    w.null();
  }
  w.endObject();
}

// The number of steps j in first .. last that are not multiples of rate.
static uint64_t testStepCount(uint64_t first, uint64_t last, uint64_t rate) {
  if (last < first) return 0;
  uint64_t multiples = last / rate - (first - 1) / rate;
  return last - first + 1 - multiples;
}

// The program, the robot and the settings.
void Run::writeManifestHead(JsonWriter& w) {
  std::string version = versionText();
  w.key("program");
  w.beginObject();
  w.key("name");
  w.string("invdyn");
  w.key("version");
  w.string(version);
  w.key("commit");
  w.string(sourceCommit(version));
  w.endObject();

  w.key("robot");
  w.beginObject();
  w.key("file");
  w.string(robotName);
  w.key("joint_count");
  w.integer(n);
  w.key("joints");
  w.beginArray();
  for (const std::string& name : coordinateNames(graph)) w.string(name);
  w.endArray();
  w.key("input_width");
  w.integer(model->inputCount());
  w.key("output_width");
  w.integer(model->outputCount());
  w.endObject();

  // every setting this run read, in the order of the log (a tag read twice: its first value)
  w.key("settings");
  w.beginArray();
  const std::vector<SettingLookup>& all = settingLookups();
  std::vector<std::string> seen;
  for (size_t k = firstLookup; k < all.size(); k++) {
    const SettingLookup& s = all[k];
    bool again = false;
    for (const std::string& t : seen) again = again || t == s.tag;
    if (again) continue;
    seen.push_back(s.tag);
    w.beginObject();
    w.key("tag");
    w.string(s.tag);
    w.key("value");
    w.string(s.value);
    w.key("origin");
    w.string(originWord(s.origin));
    w.endObject();
  }
  w.endArray();
}

// The schedule: steps 0 .. simulation_length; iteration m ends at step m S (the first starts at
// step 0, every other at (m-1) S + 1); the model-based controller from the step after the
// switch; samples after start_training_at, a test sample off the subsample rate, a training
// sample on it; an evaluation at the end of every iteration after start_training_at, testing the
// samples since the previous one.
void Run::writeManifestSchedule(JsonWriter& w) {
  bool switches = switchToModelBased < UINT64_MAX - 1 && (compositeControl || computedTorqueControl);
  uint64_t S = iterationSteps, L = simulationLength;
  w.key("schedule");
  w.beginObject();
  w.key("step");
  w.number(timeStep);
  w.key("simulation_length");
  w.integer(L);
  w.key("first_step");
  w.integer(0);
  w.key("last_step");
  w.integer(L);
  w.key("iteration_steps");
  w.integer(S);
  w.key("switch_step");
  if (switchToModelBased < UINT64_MAX - 1)
    w.integer(switchToModelBased);
  else
    w.null();
  w.key("model_based_control");
  w.string(!switches ? "none" : compositeControl ? "composite" : "computed torque");
  w.key("start_training_at");
  w.integer(startTrainingAt);
  w.key("train_subsample_rate");
  w.integer(trainSubsampleRate);
  w.key("learning");
  w.string(directInverseLearning ? "direct inverse" : feedbackErrorLearning ? "feedback error" : "none");
  // the samples: every step after start_training_at off the rate is a test sample, every one
  // on it a training sample (none without learning)
  w.key("test_steps");
  w.beginObject();
  w.key("after");
  w.integer(startTrainingAt);
  w.key("not_multiples_of");
  w.integer(trainSubsampleRate);
  w.endObject();
  w.key("training_steps");
  if (directInverseLearning || feedbackErrorLearning) {
    w.beginObject();
    w.key("after");
    w.integer(startTrainingAt);
    w.key("multiples_of");
    w.integer(trainSubsampleRate);
    w.endObject();
  } else {
    w.null();
  }

  // iterations: their steps and the controller in force
  w.key("iterations");
  w.beginArray();
  uint64_t count = L == 0 ? 1 : (L + S - 1) / S;
  for (uint64_t m = 1; m <= count; m++) {
    uint64_t first = m == 1 ? 0 : (m - 1) * S + 1, last = std::min(m * S, L);
    w.beginObject();
    w.key("iteration");
    w.integer(m);
    w.key("first_step");
    w.integer(first);
    w.key("last_step");
    w.integer(last);
    w.key("complete");
    w.boolean(last == m * S);
    w.key("control");
    w.string(!switches || last <= switchToModelBased ? "feedback"
             : first > switchToModelBased            ? "model-based"
                                                     : "switch");
    w.endObject();
  }
  w.endArray();

  // evaluations: iteration m at step m S > start_training_at, its test samples those of the
  // steps after max((m-1) S, start_training_at) up to m S
  w.key("evaluations");
  w.beginArray();
  for (uint64_t m = startTrainingAt / S + 1; m * S <= L; m++) {
    uint64_t first = std::max((m - 1) * S, (uint64_t)startTrainingAt) + 1;
    w.beginObject();
    w.key("iteration");
    w.integer(m);
    w.key("step");
    w.integer(m * S);
    w.key("first_sample_step");
    w.integer(first);
    w.key("last_sample_step");
    w.integer(m * S);
    w.key("test_samples");
    w.integer(testStepCount(first, m * S, trainSubsampleRate));
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

// Every file the run writes, with what a line of it is and its columns.
void Run::writeManifestFiles(JsonWriter& w) {
  bool learning = directInverseLearning || feedbackErrorLearning;
  bool withPath = exact && pathInputs.N() > 0;
  bool computedTorque = computedTorqueControl && switchToModelBased < UINT64_MAX - 1;
  bool annealed = compositeControl && switchToModelBased < UINT64_MAX - 1;
  const char* evaluation = "one per evaluation";
  w.key("files");
  w.beginArray();
  dataFile(w, "movement_data", "the start-up state, then one per step", true,
           {"previousPosition", "previousVelocity", "previousDesiredPosition",
            "previousDesiredVelocity", "position", "velocity", "desiredPosition",
            "desiredVelocity", "feedbackTorque", "modelTorque", "torque", "acceleration",
            "desiredAcceleration"},
           n, false);
  dataFile(w, "test_inputs", "one per test sample", true, {"position", "velocity", "acceleration"},
           n, true);
  dataFile(w, "test_targets", "one per test sample", true, {"torque"}, n, false);
  dataFile(w, "test_predictions",
           "one per test sample of each evaluation; one empty line for an evaluation without",
           true, {"torque"}, n, false);
  dataFile(w, "train_inputs", "one per training sample", learning,
           {"position", "velocity", "acceleration"}, n, true);
  dataFile(w, "train_targets", "one per training sample", learning, {"torque"}, n, false);
  dataFile(w, "report", "text: a block per evaluation, the physics check at the end", true, {}, n,
           false);
  dataFile(w, "test_mse", evaluation, true, {"mse"}, n, false);
  dataFile(w, "test_nmse", evaluation, true, {"nmse"}, n, false);
  dataFile(w, "test_true_nmse", evaluation, exact != nullptr, {"nmse"}, n, false);
  dataFile(w, "test_path_nmse", evaluation, withPath, {"nmse"}, n, false);
  dataFile(w, "test_prior_nmse", evaluation, prior != nullptr, {"nmse"}, n, false);
  dataFile(w, "test_prior_path_nmse", evaluation, prior && pathInputs.N() > 0, {"nmse"}, n, false);
  dataFile(w, "gains",
           annealed ? "the start-up gains, then one after each annealing" : "the start-up gains",
           controller->recordGainFile, {"p", "i", "d"}, n, true);
  dataFile(w, "commanded_accelerations", "one per model-based step", computedTorque,
           {"acceleration"}, n, false);
  dataFile(w, "inverse_model", "the model file, saved at the end of the run", true, {}, n, false);
  w.endArray();
}

// Writes run.json whole (through run.json.tmp); false, with a warning naming the file and the
// system's reason, when it could not be written, and the previous run.json is kept.
bool Run::writeManifest() {
  OutputFile file;
  file.open("run.json.tmp");
  bool made = !file.failed;
  if (made) {
    JsonWriter w(file.stream);
    w.beginObject();
    writeManifestHead(w);
    writeManifestSchedule(w);
    writeManifestFiles(w);
    w.endObject();
    file.close();
  }
  if (!file.failed && std::rename("run.json.tmp", "run.json") != 0) {
    file.failed = true;
    QV_WARNING("could not rename `run.json.tmp' to `run.json': " << std::strerror(errno));
  }
  if (!file.failed) return true;
  if (made) std::remove("run.json.tmp");  // the file this run made, never a folder of that name
  QV_WARNING("run manifest `run.json' not written; the previous one is kept");
  return false;
}

}  // namespace QV
