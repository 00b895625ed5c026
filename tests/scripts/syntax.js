log("never runs";
