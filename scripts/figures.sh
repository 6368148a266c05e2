#!/usr/bin/env bash
# Regenerates every picture and every generated table of the README and docs/ (make figures):
# the six example runs of scripts/ground-truth-figures.sh (arm3, arm7 and the WAM with both
# learners, their whole schedules), the runs of the prior comparison, their figures by
# tools/plot copied into docs/, the two screenshots, and the blocks between `figures:` marks
# rewritten by scripts/figures.py. Takes a few minutes; the runs stay in OUT (runs/figures).
#
#   scripts/figures.sh [BUILD] [OUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/runs/figures}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# 1. the six example runs (the defaults of arm3 and arm7 among them)
"$root/scripts/ground-truth-figures.sh" "$build" "$out" > "$out/ground_truth.md"

# 2. every robot with a prior 1.2 times too heavy (with either learner), the prior alone and
#    the exact model in the loop; arm7's sparse-spectrum GP without the model torque filter
run() {  # run ROBOT NAME SETTINGS...: the robot's whole schedule in OUT/ROBOT-NAME, in the background
  local robot=$1 name=$2
  shift 2
  rm -rf "$out/$robot-$name" && cp -r "$root/examples/$robot" "$out/$robot-$name"
  (cd "$out/$robot-$name" && "$build/invdyn" -gui 0 "$@" > stdout.txt 2> stderr.txt) &
}
for robot in arm3 arm7 wam; do
  run $robot prior_lwpr -prior rbd -prior_mass_scale "[1.2]"
  run $robot prior_ssgp -prior rbd -prior_mass_scale "[1.2]" -learner ssgp
  run $robot prior -prior rbd -prior_mass_scale "[1.2]" -control_model prior
  run $robot exact -control_model exact
done
run arm7 ssgp_unfiltered -learner ssgp -model_torque_filter 0
wait

# 3. the figures: the default runs', both learners compared, the prior compared
plot="$root/tools/plot"
"$plot" "$out/arm3-lwpr" > /dev/null
"$plot" "$out/arm7-lwpr" > /dev/null
"$plot" --compare "$out/arm3-lwpr" "$out/arm3-ssgp" "$out/compare-learners" > /dev/null
"$plot" --compare "$out/arm7-lwpr" "$out/arm7-prior_lwpr" "$out/arm7-prior" "$out/arm7-exact" \
  "$out/compare-prior" > /dev/null
docs="$root/docs"
cp "$out/arm3-lwpr/plots/nmse.png" "$out/arm3-lwpr/plots/tracking_rms.png" \
   "$out/arm3-lwpr/plots/predictions_scatter.png" "$docs/"
cp "$out/arm7-lwpr/plots/nmse.png" "$docs/arm7_nmse.png"
cp "$out/arm7-lwpr/plots/tracking_rms.png" "$docs/arm7_tracking_rms.png"
cp "$out/compare-learners/compare_nmse.png" "$docs/learners_nmse.png"
cp "$out/compare-learners/compare_tracking.png" "$docs/learners_tracking.png"
cp "$out/compare-prior/compare_joint_1.png" "$docs/prior_arm7_joint1.png"

# 4. the screenshots of the view (arm3 and the WAM)
"$root/scripts/screenshot.sh" "$(realpath --relative-to="$root" "$build")"
EXAMPLE=wam "$root/scripts/screenshot.sh" "$(realpath --relative-to="$root" "$build")"

# 5. the tables
python3 "$root/scripts/figures.py" rewrite "$out"
