// The platform services: the application (its opener is the test's opener.sh, the language
// comes from LC_ALL=fr_FR.UTF-8), the device, the task pool and the configuration.
var fu = ge.FileUtils.getInstance();
function sorted(v) {
  if (Array.isArray(v)) return "[" + v.map(sorted).join(",") + "]";
  if (v && typeof v === "object")
    return "{" + Object.keys(v).sort().map(function (k) { return k + ":" + sorted(v[k]); }).join(",") + "}";
  return JSON.stringify(v);
}

var app = ge.Application.getInstance();
log("application: the same object " + (app === ge.Application.getInstance()) + ", a " +
    (app instanceof ge.Application ? "ge.Application" : "?") + ", language " +
    app.getCurrentLanguage() + ", platform " + app.getTargetPlatform() + ", version " +
    app.getVersion());
var opened = fu.getWritablePath() + "opened.txt";
if (fu.isFileExist(opened)) fu.removeFile(opened);
log("openURL " + app.openURL("https://example.com/a b?c=1&d='$(x)'"));
log("refused: " + [app.openURL("javascript:alert(1)"), app.openURL(5),
    app.openURL("https://example.com/\n--help")].join(" "));
ge.Application.destroyInstance();
log("the application stays: " + app.getVersion());
ge.Application.getInstance(1);

var dpi = ge.Device.getDPI(), battery = ge.Device.getBatteryLevel();
var network = ge.Device.getNetworkType();
log("device: dpi a positive whole number " + (dpi > 0 && dpi === Math.floor(dpi)) +
    ", battery level in [0, 1] " + (battery >= 0 && battery <= 1) + ", network type " +
    ([0, 1, 2].indexOf(network) >= 0 ? "known" : network));
ge.Device.setAccelerometerEnabled(true);
ge.Device.setAccelerometerInterval(0.1);
ge.Device.setKeepScreenOn(1);
ge.Device.setKeepScreenOn("");
ge.Device.vibrate(0.5);
ge.Device.vibrate("x");
ge.Device.setAccelerometerInterval("0.5");
ge.Device.getDPI(1);

var pool = ge.AsyncTaskPool.getInstance();
log("task pool: the same object " + (pool === ge.AsyncTaskPool.getInstance()));
pool.stopTasks(true);
pool.stopTasks(2);
pool.stopTasks("1");
pool.stopTasks(3);
ge.AsyncTaskPool.getInstance(1);
ge.AsyncTaskPool.destroyInstance();
pool.stopTasks(0);
log("a new pool after destroyInstance: " + (ge.AsyncTaskPool.getInstance() !== pool));

var config = ge.Configuration.getInstance();
config.marker = "kept";
config = null;
forceGC();
config = ge.Configuration.getInstance();
log("configuration: survives collection " + config.marker + ", the same object " +
    (config === ge.Configuration.getInstance()));
log("getValue: " + config.getValue("none") + " " + config.getValue("none", 5) + " " +
    config.getValue("gale.version"));
[5, "text", true, [1, "a", [false]], {b: 1, a: {c: "d"}}].forEach(function (value, i) {
  config.setValue("key" + i, value);
  log("setValue " + sorted(value) + " -> " + sorted(config.getValue("key" + i)));
});
config.getValue();
config.getValue("a", 1, 2);
config.setValue("a");
var info = config.dumpInfo();
log("dumpInfo: " + typeof info + ", getInfo: " + typeof config.getInfo + ", keys " +
    info.trim().split("\n").map(function (line) { return line.split(": ")[0]; }).join(" "));
log("the values set, one line each: " + info.split("\n").filter(function (line) {
  return line.indexOf("key") === 0; }).join(" | "));
log("extensions by whole name: " + config.checkForGLExtension("GL_ARB_vertex_array_object") +
    " " + config.checkForGLExtension("GL_ARB_vertex") + " " + config.checkForGLExtension(5));
log("limits: texture size " + (config.getMaxTextureSize() > 0) + ", texture units " +
    (config.getMaxTextureUnits() > 0) + ", NPOT " + config.supportsNPOT() + ", PVRTC " +
    config.supportsPVRTC() + ", lights " + config.getMaxSupportDirLightInShader() + " " +
    config.getMaxSupportPointLightInShader() + " " + config.getMaxSupportSpotLightInShader() +
    ", init " + config.init());
config.loadConfigFile("config.plist");
config.loadConfigFile("missing.plist");
config.gatherGPUInfo();
log("after loadConfigFile: speed " + config.getValue("game.speed") + ", levels " +
    sorted(config.getValue("game.levels")) + ", point lights " +
    config.getMaxSupportPointLightInShader() + ", metadata " + config.getValue("metadata"));
ge.Configuration.destroyInstance();
config.getValue("game.speed");
log("a fresh configuration: " + (ge.Configuration.getInstance() !== config) + ", speed " +
    ge.Configuration.getInstance().getValue("game.speed"));

// The opener runs on its own; wait for its record (a guard of 40 s against a hang).
var started = performance.now();
var scene = new ge.Scene();
ge.Director.getInstance().runWithScene(scene);
scene.schedule(function () {
  var text = fu.getStringFromFile(opened);
  if (text === "" && performance.now() - started < 40000) return;
  log("the opener was given " + JSON.stringify(text));
  scene.unscheduleAllCallbacks();
  close();
}, 0);
