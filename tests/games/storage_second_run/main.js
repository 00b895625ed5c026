// The second run over the writable folder of storage_first_run. It only reads: the store stays
// as the first run left it, so this run can be repeated (the first run starts from an emptied
// folder, so what is found here was stored by it and survived the end of its program).
var storage = sys.localStorage;
log("second run found: saved by " + storage.getItem("saved by") + ", score " +
    JSON.stringify(storage.getItem("score")) + ", nul " + JSON.stringify(storage.getItem("nul")));
close();
