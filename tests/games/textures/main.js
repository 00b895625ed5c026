// The texture cache, its loads and the texture's members (cache.js); the runs that fixtures.py
// names in "textures_run.js" load pictures on other threads and restart, end or change the PNG
// premultiply setting while the loads are in flight (in_flight.js).
require("textures_run.js");
require(TEXTURES_RUN === "" ? "cache.js" : "in_flight.js");
