// The image dialog (zenity) answered by a player (server.py, with xdotool): a file picked in a
// folder whose name is not ASCII comes back as its UTF-8 path; the next dialog, opened at that
// file, is cancelled and gives "". The dialog blocks the game until the player answers.
var C = GaleWin32Extra;
var picked = C.openImageSelectorDialog();
log("picked an absolute path: " + (picked.charAt(0) === "/") + ", ending in " +
    JSON.stringify(picked.split("/").slice(-2).join("/")));
log("cancelled: " + JSON.stringify(C.openImageSelectorDialog()));
C.openImageSelectorDialog("extra");
close();
