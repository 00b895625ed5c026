log("lib/stored.js must not run: the stored form wins");
