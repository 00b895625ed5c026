globalThis.__errorHandler = function (file, line, message, stack) {
  log("handler: " + file + " line " + line + " | " + message);
  log("stack: " + stack);
  if (message.indexOf("second") >= 0) throw new Error("handler broke");
};
function inner() {
  throw new Error("first");
}
log("before");
inner();
