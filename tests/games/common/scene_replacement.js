// Helpers of the games that replace scenes and count what stays bound.

// Two full collections, then the number of bound script objects.
function collectTwice() {
  forceGC();
  forceGC();
  return __jsc__.getJSBindingObjectCount();
}

// Runs `phases` ({name, make}) one step a frame: each phase's scene is replaced by a new copy of
// itself `scenes` times, one every `framesPerScene` frames, with a collection before each; then
// the bound objects after two collections are compared with what one scene held. With
// `baseline`, an empty scene comes first and every count is taken above what it leaves, so a
// phase is judged alone. step() returns false once every phase has been logged.
function sceneReplacement(phases, scenes, framesPerScene, baseline) {
  var director = ge.Director.getInstance();
  var phase = 0;
  var tick = 0;
  var replaced = 0;
  var oneScene = 0;
  var base = 0;
  return {
    step: function () {
      if (phase >= phases.length) return false;
      var current = phases[phase];
      if (tick === 0) {
        director.replaceScene(baseline ? new ge.Scene() : current.make());
      } else if (tick === 2) {
        if (baseline) {
          base = collectTwice();
          director.replaceScene(current.make());
        } else {
          oneScene = collectTwice();
        }
      } else if (baseline && tick === 4) {
        oneScene = collectTwice() - base;
      } else if (tick % framesPerScene === 0) {
        if (replaced < scenes) {
          forceGC();
          director.replaceScene(current.make());
          ++replaced;
        } else {
          var after = collectTwice() - base;
          var within = after <= oneScene * 1.5;
          log(current.name + ": scenes replaced " + replaced + ", bound objects within 1.5x of one scene: " +
              within + (within ? "" : " (" + after + " against " + oneScene + ")"));
          ++phase;
          tick = -1;
          replaced = 0;
        }
      }
      ++tick;
      return true;
    },
  };
}
