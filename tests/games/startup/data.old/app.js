log("data.old/app.js ran");
