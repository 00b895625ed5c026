log("main.js still runs after a boot script threw");
close();
