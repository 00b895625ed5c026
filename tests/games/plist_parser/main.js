// ge.PlistParser: one rooted object, property-list text to objects, the edge cases of the JSON
// text it builds (keys and strings escaped; numbers that are not numbers give null) and the
// reports.
var parser = ge.PlistParser.getInstance();
log("one object: " + (parser === ge.PlistParser.getInstance()) + ", a ge.PlistParser: " +
    (parser instanceof ge.PlistParser) + ", getInstance with arguments too: " +
    (ge.PlistParser.getInstance(1, 2) === parser));
parser.marker = "kept";
parser = null;
forceGC();
parser = ge.PlistParser.getInstance();
log("rooted: " + parser.marker + ", init " + parser.init("UTF-8") + " " + parser.init(5));

function parse(text) {
  var result = parser.parse(text);
  return result === null ? "null" : JSON.stringify(result);
}
var cases = [
  ["the usual dictionary",
   "<plist version=\"1.0\"><dict><key>a</key><string>x</string><key>b</key><integer>1</integer>" +
   "<key>c</key><true></true><key>d</key><array><real>1.5</real><string>y</string></array>" +
   "</dict></plist>"],
  ["a line feed becomes a space", "<array><string>one\ntwo</string></array>"],
  ["a quote, a backslash and a tab stay", "<array><string>say \"hi\"\\\tback</string></array>"],
  ["markup cannot add members",
   "<dict><key>k</key><string>x\",\"admin\":true,\"y\":\"</string></dict>"],
  ["keys are escaped too", "<dict><key>a\"b</key><false/></dict>"],
  ["entities and character references", "<array><string>&lt;&amp;&gt;&#9731;</string></array>"],
  ["numbers", "<array><integer>-12</integer><real>1e3</real><real> 0.5 </real></array>"],
  ["an empty integer", "<array><integer></integer></array>"],
  ["an integer that is not a number", "<array><integer>12abc</integer></array>"],
  ["a real written with a plus", "<array><real>+1</real></array>"],
  ["a date", "<dict><key>when</key><date>2020-01-01T00:00:00Z</date></dict>"],
  ["data", "<dict><key>raw</key><data>AAE=</data></dict>"],
  ["empty containers", "<dict><key>a</key><array/><key>d</key><dict/></dict>"],
  ["not XML", "5"],
  ["unclosed", "<dict><key>a</key><string>x</string>"],
  ["a declared entity",
   "<!DOCTYPE plist [<!ENTITY e \"boom\">]><array><string>&e;</string></array>"],
];
cases.forEach(function (c) { log(c[0] + ": " + parse(c[1])); });

var depth = 2000, deep = "";
for (var i = 0; i < depth; i++) deep += "<array>";
for (var i = 0; i < depth; i++) deep += "</array>";
var nested = parser.parse(deep), levels = 0;
while (Array.isArray(nested)) { nested = nested[0]; levels++; }
log("nested " + levels + " levels deep");

parser.parse("<array/>", 2);
parser.parse();
log("nothing thrown");
close();
