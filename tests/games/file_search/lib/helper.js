log("helper.js ran, found through a search path set from script");
