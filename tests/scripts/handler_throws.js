globalThis.__errorHandler = function (file, line, message, stack) {
  log("handler sees " + message);
  throw new Error("handler broke");
};
throw new TypeError("second");
