// Start-up order, then every stored form of a script file.
log("main.js runs after both boot scripts");
require("lib/plain.js");
require("lib/packed.js");      // lib/packed.jsc2: gzip
require("lib/stored.js");      // lib/stored.jsc: plain text
require("lib/missing.js");
require("lib/damaged.js");     // lib/damaged.jsc2: not gzip after its header
require("lib");                // a folder
require("data.old/app.js");    // a dotted folder never changes which file is read
log("require returns " + typeof require("lib/plain.js"));
close();
