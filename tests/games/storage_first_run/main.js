// The first of two runs sharing one writable folder (storage_second_run reads what this one
// stores after the program has ended).
sys.localStorage.clear();
sys.localStorage.setItem("saved by", "the first run");
sys.localStorage.setItem("score", 1234);
sys.localStorage.setItem("nul", "x\u0000y");
log("first run stored " + sys.localStorage.getItem("saved by"));
log("the store is in the writable folder: " +
    ge.FileUtils.getInstance().isFileExist(ge.FileUtils.getInstance().getWritablePath() +
                                           "jsb.sqlite"));
close();
