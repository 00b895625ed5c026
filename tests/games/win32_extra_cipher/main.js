// The text cipher behind getPhotoPath (encrypt) and getPhotoFullPath (decrypt): the key text is
// what stands before its first "="; texts stored by earlier runs still decrypt.
function show(label, value) {
  log(label + " -> " + (typeof value === "string" ? JSON.stringify(value) : String(value)));
}
var C = GaleWin32Extra;
var K = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";  // 64 characters

var hello = C.getPhotoPath(K + "=ignored", "hello");
show("encrypted", hello);
show("decrypted", C.getPhotoFullPath(K, hello));
show("stored text", C.getPhotoFullPath(K, "bM8dTtPylVDBPVeh2BFcU0XCRuZd5iBe"));
show("stored with a longer key",
     C.getPhotoFullPath("seat-7:" + K, "hNgBXvUOQQdYsEYb05c+s+oXUPw6edIPyJyzFAwj/RI="));
show("leading '=' are skipped", C.getPhotoPath("==" + K + "=x", "hello") === hello);
[["", "empty"], ["x", "one character"], ["\u4f60\u597d, \u00e9t\u00e9", "non-ASCII"],
 [new Array(70000).join("long "), "long"]].forEach(function (c) {
  var cipher = C.getPhotoPath(K, c[0]);
  show("round trip " + c[1], C.getPhotoFullPath(K, cipher) === c[0] && /^[A-Za-z0-9+\/]*=*$/.test(cipher));
});
show("key text with no piece", C.getPhotoPath("===", "hello"));
show("empty key text", C.getPhotoFullPath("", hello));
show("short key texts share one key",
     C.getPhotoFullPath("short", C.getPhotoPath("other", "same")));
show("wrong key", C.getPhotoFullPath(K.replace("0", "1"), hello));
show("not Base64", C.getPhotoFullPath(K, "*** not base64 ***"));
show("cut short", C.getPhotoFullPath(K, hello.slice(0, 10)));
// Values of every kind are read as texts; nothing throws.
var odd = [NaN, null, {}, [1, 2], new Proxy({}, { get: function () { throw new Error("trap"); } }),
           Symbol("s"), { toString: function () { throw new Error("no text"); } }];
var results = odd.map(function (v) {
  try {
    return typeof C.getPhotoFullPath(K, C.getPhotoPath(v, v));
  } catch (e) {
    return "threw " + e;
  }
});
show("odd values", results.join(","));
close();
