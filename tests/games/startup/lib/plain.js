log("lib/plain.js ran");
