// The second run over the writable folder of storage_first_run.
var storage = sys.localStorage;
log("second run found: saved by " + storage.getItem("saved by") + ", score " +
    JSON.stringify(storage.getItem("score")) + ", nul " + JSON.stringify(storage.getItem("nul")));
storage.clear();
log("cleared: " + storage.getItem("saved by"));
close();
