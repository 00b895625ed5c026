// Every lifetime of the script engine gets ge.GLNode and the 127 gl functions again, on the new
// gl object; the frame cap ends the chain of restarts.
var names = Object.keys(gl);
log("gl: " + names.length + " functions, " + names[0] + " .. " + names[names.length - 1] +
    ", GLNode: " + typeof ge.GLNode + ", marked before: " + (gl.mark === true));
gl.mark = true;
var pixel = new Uint8Array(4);
gl.clearColor(1, 0, 0, 1);
gl.clear(0x4000);
gl.readPixels(0, 0, 1, 1, 0x1908, 0x1401, pixel);
log("cleared to " + pixel.join(","));
Promise.resolve().then(function () { __restartVM(); });
