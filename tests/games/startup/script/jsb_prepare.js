log("prepare script ran first");
