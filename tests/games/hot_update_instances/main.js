// Hot updates of one writable folder by several real host processes, and updates killed while
// they put their files in place. driver.py starts the instances (updater/ and reader/ on this
// game's writable folder) and writes what they said into report.txt; this instance waits for it
// and shows it.
var fu = ge.FileUtils.getInstance();
var W = fu.getWritablePath();
var scheduler = ge.Director.getInstance().getScheduler();
var waiter = {
  update: function () {
    if (!fu.isFileExist(W + "report.done")) return;
    scheduler.unscheduleUpdate(this);
    fu.getStringFromFile(W + "report.txt").split("\n").forEach(function (line) {
      if (line) log(line);
    });
    close();
  }
};
scheduler.scheduleUpdate(waiter, 0, false);
