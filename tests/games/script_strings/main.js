// Script texts cross into native code as standard UTF-8: a lone UTF-16 surrogate (a nickname cut
// inside an emoji with substring) becomes one U+FFFD, as browsers' encoders write it, and what
// native code hands back reads as that. Each line shows what came back, escaped, and whether it
// is what was expected.
function escaped(text) {
  if (typeof text !== "string") return String(text);
  return text.replace(/[^\x20-\x7e]/g, function (c) {
    return "\\u" + ("000" + c.charCodeAt(0).toString(16).toUpperCase()).slice(-4);
  });
}
function check(what, got, expected) {
  log(what + ": " + escaped(got) +
      (got === expected ? " as expected" : " -- expected " + escaped(expected)));
}
var nickname = "\u5c0f\u660e\ud83d\ude00".substring(0, 3);
// [what, text, what native code keeps]
var texts = [
  ["nickname cut inside an emoji", nickname, "\u5c0f\u660e\ufffd"],
  ["lone high surrogate inside", "a\ud800b", "a\ufffdb"],
  ["lone low surrogate first", "\udc00x", "\ufffdx"],
  ["pair in the wrong order", "\ude00\ud83d", "\ufffd\ufffd"],
  ["whole pair", "\ud83d\ude00", "\ud83d\ude00"],
];

var label = ge.Label.createWithSystemFont("", "DejaVu Sans", 20);
texts.forEach(function (t) {
  label.setString(t[1]);
  check("label " + t[0], label.getString(), t[2]);
});
label.setString(nickname);
check("characters of the cut nickname", label.getStringLength(), 3);

var storage = sys.localStorage;
storage.clear();
texts.forEach(function (t) {
  storage.setItem("value " + t[0], t[1]);
  check("stored " + t[0], storage.getItem("value " + t[0]), t[2]);
});
// Keys convert the same way: a key with a lone surrogate finds what it stored.
storage.setItem("key \ud800", "found");
check("key with a lone surrogate", storage.getItem("key \ud800"), "found");
check("the same key written with U+FFFD", storage.getItem("key \ufffd"), "found");
storage.clear();
// The log line carries the three bytes of U+FFFD.
log("a log line with a lone surrogate: [\ud800]");
close();
