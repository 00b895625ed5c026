// The sound services where their libraries are missing (the test hides them from the program):
// each library is reported once, and every service fails as it does without a sound device or
// with a file it cannot read; the game goes on.
var A = jsb.AudioEngine, C = GaleWin32Extra, files = ge.FileUtils.getInstance();
var folder = files.getWritablePath() + "voicemsgs/";
if (files.isDirectoryExist(folder)) files.removeDirectory(folder);
files.createDirectory(folder);
// 25 frames without speech ("|" is their header byte): half a second of silence.
files.writeStringToFile("#!AMR\n" + new Array(26).join("|"), folder + "silence");

function voice(name) {
  var ran = 0;
  var result = C.play(name, function () { ++ran; });
  return result + (ran ? ", callback at once" : ", no callback yet");
}

log("lazyInit: " + A.lazyInit());
log("play2d: " + A.play2d("res/tone.wav"));
log("play2d again: " + A.play2d("res/tone.wav", true, 0.5));
log("startRecord: " + C.startRecord("a"));
log("finishRecord: " + C.finishRecord());
log("play voice: " + voice("silence"));
log("play voice again: " + voice("silence"));
log("temporary file left: " + files.isFileExist(folder + "temp_record.wav"));
A.preload("res/tone.wav", function (ok) {
  log("preloaded: " + ok);
  A.stopAll();
  C.cancelRecord();
  close();
});
