// GaleWin32Extra: a class of static functions on the global object; what each present function
// gives for right and wrong argument counts; the functions of services not built yet are absent.
function show(label, value) {
  log(label + " -> " + (typeof value === "string" ? JSON.stringify(value) : String(value)));
}
var C = GaleWin32Extra;
show("typeof GaleWin32Extra", typeof C);
show("on ge", typeof ge.GaleWin32Extra);
show("statics", Object.getOwnPropertyNames(C).filter(function (n) {
  return typeof C[n] === "function";
}).join(","));
show("prototype members", Object.getOwnPropertyNames(C.prototype).join(","));
show("extendable", typeof C.extend);
var later = ["popShareMemory", "openImageSelectorDialog", "closeChildWindow", "closeChildWindows",
             "getLocation", "fixedWindowSize", "putShareMemory", "startLocation", "openGPSSetting",
             "createChildWindow"];
show("functions of later services present", later.filter(function (n) { return n in C; }).length);

show("getVersion()", C.getVersion());
show("getVersion(1)", C.getVersion(1));
show("getVersion on another receiver", C.getVersion.call({}));
show("GetHardwareInfo(1)", C.GetHardwareInfo(1));
show("GetHardwareInfo() is JSON", typeof JSON.parse(C.GetHardwareInfo()));
show("getPhotoPath()", C.getPhotoPath());
show("getPhotoPath('key')", C.getPhotoPath("key"));
show("getPhotoFullPath(undefined)", C.getPhotoFullPath(undefined));
show("getPhotoPath('k', 'a', 'b')", C.getPhotoPath("k", "a", "b"));
show("getPhotoFullPath(1, 2, 3, 4)", C.getPhotoFullPath(1, 2, 3, 4));
close();
