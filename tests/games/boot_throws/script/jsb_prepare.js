throw new Error("prepare script broke");
