// The GL view from script: the window's frame, each resolution policy's scales, visible area and
// viewport, the director following the design size, and the reports of bad calls.
var director = ge.Director.getInstance();
var view = director.getOpenGLView();
log("a ge.GLView: " + (view instanceof ge.GLView) + ", the same object again: " +
    (view === director.getOpenGLView()));
log("frame " + JSON.stringify(view.getFrameSize()) + " zoom " + view.getFrameZoomFactor() +
    ", name " + view.getViewName() + ", GL ready " + view.isOpenGLReady() + ", closing " +
    view.windowShouldClose() + ", retina " + view.isRetinaDisplay() + " factor " +
    view.getRetinaFactor() + ", content scale " + view.getContentScaleFactor());
log("no design resolution yet: " + JSON.stringify(view.getDesignResolutionSize()) +
    " policy " + view.getResolutionPolicy() + "; the director's size " +
    JSON.stringify(director.getWinSize()));

var names = ["EXACT_FIT", "NO_BORDER", "SHOW_ALL", "FIXED_HEIGHT", "FIXED_WIDTH"];
function showPolicies(width, height) {
  for (var policy = 0; policy < names.length; policy++) {
    view.setDesignResolutionSize(width, height, policy);
    log(names[policy] + " " + width + " by " + height + ": scale " + view.getScaleX() + "," +
        view.getScaleY() + " design " + JSON.stringify(view.getDesignResolutionSize()) +
        " visible " + JSON.stringify(view.getVisibleRect()) + " viewport " +
        JSON.stringify(view.getViewPortRect()) + " safe " +
        JSON.stringify(view.getSafeAreaRect()) + " policy " + view.getResolutionPolicy());
  }
}
showPolicies(540, 1440);
view.setFrameSize(810, 720);
log("frame now " + JSON.stringify(view.getFrameSize()));
showPolicies(540, 1440);

view.setDesignResolutionSize(405, 720, true);  // true is policy 1
log("policy from true: " + view.getResolutionPolicy() + "; director size " +
    JSON.stringify(director.getWinSize()) + " visible " +
    JSON.stringify(director.getVisibleSize()) + " from " +
    JSON.stringify(director.getVisibleOrigin()));
view.setDesignResolutionSize(405, 720, 9);  // not a policy: the engine keeps the old one
view.setDesignResolutionSize(0, 720, 2);
log("policy kept: " + view.getResolutionPolicy());
view.setFrameSize(405, 720);
view.setDesignResolutionSize(405, 720, 2);

view.setViewName(5);
view.enableAntiAlias(1);
view.setCursorVisible(false);
view.setCursorVisible(true);
view.setIMEKeyboardState(true);
view.setScissorInPoints(10, 20, 100, 50);
log("name " + JSON.stringify(view.getViewName()) + ", anti-alias " + view.isAntiAliasEnabled() +
    ", scissor " + view.isScissorEnabled() + " " + JSON.stringify(view.getScissorRect()) +
    ", content scale set " + view.setContentScaleFactor(2) + " " + view.getContentScaleFactor() +
    ", refused " + view.setContentScaleFactor(0) + " " + view.getContentScaleFactor());
view.setContentScaleFactor(1);
view.setViewPortInPoints(0, 0, 405, 720);
view.pollEvents();

var scene = new ge.Scene();
var child = new ge.Node();
scene.addChild(child);
view.renderScene(scene, null);
view.renderScene(null, undefined);
log("renderScene done");

// Reports: nothing changes.
view.setFrameSize("100", 100);
view.setFrameSize(true, 100);
view.setViewPortInPoints(1, 2, 3);
view.setScissorInPoints(1, 2, 3);
view.renderScene({}, null);
view.renderScene(scene, {});
view.getFrameSize(1);
new ge.GLView().getFrameSize();
log("frame unchanged: " + JSON.stringify(view.getFrameSize()));

// The director's view can be taken away and given back; only a ge.GLView is a view.
director.setOpenGLView(null);
log("without a view: " + director.getOpenGLView());
director.setOpenGLView(view);
director.setOpenGLView(scene);
log("given back: " + (director.getOpenGLView() === view));
close();
