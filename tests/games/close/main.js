// close() ends the director after this frame and cleans the engine once; a second call is
// harmless.
log("closing");
close();
close();
log("still running the rest of main.js");
