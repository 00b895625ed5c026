// Menus in a running scene: initWithArray's refusals, the layouts with their exact positions,
// touches dispatched through the director's dispatcher, a callback that removes its own menu,
// and one real click played into the window (input.txt) that toggles an item and ends the game.
function show(label, value) {
  log(label + " -> " + (value !== null && typeof value === "object" ? JSON.stringify(value) : String(value)));
}
var director = ge.Director.getInstance();
var d = director.getEventDispatcher();
var scene = new ge.Scene();
director.runWithScene(scene);

// An item of a given size whose activations are counted under its name.
var activations = [];
function box(name, width, height) {
  var item = new ge.MenuItem();
  item.initWithCallback(function (sender) { activations.push(name + (sender === this ? "" : "?")); });
  item.setContentSize({ width: width, height: height });
  return item;
}
function positions(items) {
  return items.map(function (item) { return [item.getPositionX(), item.getPositionY()]; });
}

// --- initWithArray
var items = [box("a", 100, 20), box("b", 60, 40), box("c", 80, 10)];
var grid = new ge.Menu();
show("initWithArray", grid.initWithArray(items));
show("  size, position, anchor ignored, enabled, children in order",
     [grid.getContentSize(), grid.getPosition(), grid.isIgnoreAnchorPointForPosition(), grid.isEnabled(),
      grid.getChildren().every(function (c, i) { return c === items[i]; })]);
show("initWithArray([a, 5])", new ge.Menu().initWithArray([box("x", 1, 1), 5]));
show("initWithArray([a node])", new ge.Menu().initWithArray([new ge.Node()]));
show("initWithArray(7)", new ge.Menu().initWithArray(7));
var lone = box("lone", 1, 1), refusing = new ge.Menu();
show("initWithArray([free, already in a menu])", refusing.initWithArray([lone, items[0]]));
show("  nothing added", [refusing.getChildren().length, lone.getParent()]);
show("initWithArray([x, x])", refusing.initWithArray([lone, lone]));
var emptyMenu = new ge.Menu();
show("initWithArray([])", [emptyMenu.initWithArray([]), emptyMenu.getChildren().length]);
show("initWithArray()", emptyMenu.initWithArray());
[[0, false], ["", false], [null, false], [undefined, false], [{}, true], ["no", true]].forEach(function (row) {
  emptyMenu.setEnabled(!row[1]);
  emptyMenu.setEnabled(row[0]);
  show("setEnabled(" + JSON.stringify(row[0]) + ") -> isEnabled", emptyMenu.isEnabled());
});

// --- layouts (sizes 100x20, 60x40, 80x10; padding 5 unless given)
var layouts = [
  ["alignItemsVertically()", function () { grid.alignItemsVertically(); }],
  ["alignItemsVerticallyWithPadding(0)", function () { grid.alignItemsVerticallyWithPadding(0); }],
  ["alignItemsHorizontally()", function () { grid.alignItemsHorizontally(); }],
  ["alignItemsHorizontallyWithPadding(10)", function () { grid.alignItemsHorizontallyWithPadding(10); }],
  ["alignItemsInColumns([2, 1])", function () { grid.alignItemsInColumns([2, 1]); }],
  ["alignItemsInRows([2, 1])", function () { grid.alignItemsInRows([2, 1]); }],
  ["alignItemsInColumns([1, 1, 1])", function () { grid.alignItemsInColumns([1, 1, 1]); }],
  ["b scaled 2, alignItemsVertically()", function () { items[1].setScale(2); grid.alignItemsVertically(); items[1].setScale(1); }],
];
layouts.forEach(function (row) { row[1](); show(row[0], positions(items)); });
grid.alignItemsInRows([3]);
var before = JSON.stringify(positions(items));
[[3, 1], [1, 1], [2, 1, 0], [1.5, 1.5], ["2", "1"], [-1, 4], [], [true, 2], [2, 1, 1], [1e300]].forEach(function (counts) {
  grid.alignItemsInColumns(counts);
  grid.alignItemsInRows(counts);
  show("counts " + JSON.stringify(counts) + " leave the layout", JSON.stringify(positions(items)) === before);
});
show("alignItemsInRows(3)", grid.alignItemsInRows(3));
show("alignItemsHorizontallyWithPadding('5')", grid.alignItemsHorizontallyWithPadding("5"));
show("alignItemsHorizontallyWithPadding(NaN) leaves the layout",
     [grid.alignItemsHorizontallyWithPadding(NaN), JSON.stringify(positions(items)) === before]);

// --- touches through the director's dispatcher, once the scene runs
// Items A at the menu's origin (the window's centre) and B 150 to its right, both 100x40; the
// touch points lie on the window's horizontal mid-line (view y 360 is world y 360).
var A = box("A", 100, 40), B = box("B", 100, 40);
B.setPosition(150, 0);
var menu = new ge.Menu();
menu.initWithArray([A, B]);
scene.addChild(menu);
var fallback = [];
var behind = ge.EventListenerTouchOneByOne.create();
behind.onTouchBegan = function () { fallback.push("began"); return false; };
d.addEventListenerWithFixedPriority(behind, 1);

var touch = null, event = new ge.EventTouch();
function send(code, x) {
  if (code === 0) touch = new ge.Touch();
  touch.setTouchInfo(0, x, 360);
  event.setEventCode(code);
  event.setTouches([touch]);
  d.dispatchEvent(event);
}
var BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3;
var touches = [
  ["began and ended on A", [[BEGAN, 202], [ENDED, 210]]],
  ["began on A, ended on B", [[BEGAN, 202], [ENDED, 352]]],
  ["began on A, moved to B, ended on B", [[BEGAN, 202], [MOVED, 352], [ENDED, 352]]],
  ["began on A, moved off, ended off", [[BEGAN, 202], [MOVED, 20], [ENDED, 20]]],
  ["began between the items", [[BEGAN, 270], [ENDED, 270]]],
  ["began on A, cancelled", [[BEGAN, 202], [CANCELLED, 202]]],
  ["menu disabled", [[BEGAN, 202], [ENDED, 202]], function () { menu.setEnabled(false); }],
  ["menu invisible", [[BEGAN, 202], [ENDED, 202]], function () { menu.setVisible(false); }],
  ["A disabled", [[BEGAN, 202], [ENDED, 202]], function () { A.setEnabled(false); }],
  ["A invisible, B still works", [[BEGAN, 202], [ENDED, 202], [BEGAN, 352], [ENDED, 352]],
   function () { A.setVisible(false); }],
];
function runTouches() {
  touches.forEach(function (row) {
    menu.setEnabled(true);
    menu.setVisible(true);
    A.setEnabled(true);
    A.setVisible(true);
    if (row[2]) row[2]();
    activations = [];
    fallback = [];
    var selected = [];
    row[1].forEach(function (step) {
      send(step[0], step[1]);
      selected.push((A.isSelected() ? "A" : "") + (B.isSelected() ? "B" : "") || "-");
    });
    show(row[0] + ": activated, selected after each step, passed on", [activations, selected, fallback]);
  });
}

// A callback that removes its own menu (and so the item) from the scene; nothing else holds them.
function removeOwnMenu() {
  var own = new ge.Menu();
  var item = new ge.MenuItem();
  item.setContentSize({ width: 100, height: 40 });
  item.initWithCallback(function (sender) {
    own.removeFromParent();
    own = null;
    item = null;
    forceGC();
    show("inside the callback after removing the menu: the sender runs", sender.isRunning());
  });
  own.initWithArray([item]);
  scene.addChild(own, 1);
  return function () {
    send(BEGAN, 202);
    send(ENDED, 202);
    show("after the callback: the menu is gone from the scene", scene.getChildren().length);
  };
}

// The toggle the real click reaches: at the centre of a menu of its own; the click ends the game.
function clickTarget() {
  menu.removeFromParent();
  var first = new ge.MenuItemFont(), second = new ge.MenuItemFont();
  first.initWithString("Sound on", null);
  second.initWithString("Sound off", null);
  var toggle = new ge.MenuItemToggle();
  toggle.initWithItem(first);
  toggle.addSubItem(second);
  toggle.setCallback(function (sender) {
    show("clicked: the toggle, its index, the shown item", [sender === toggle, toggle.getSelectedIndex(),
         toggle.getSelectedItem() === second]);
    close();
  });
  var clickMenu = new ge.Menu();
  clickMenu.initWithArray([toggle]);
  scene.addChild(clickMenu);
}

var frame = 0;
var afterRemoval = null;
director.getScheduler().schedule(function () {
  frame++;
  if (frame === 2) {
    show("the menu runs", menu.isRunning());
    runTouches();
    afterRemoval = removeOwnMenu();
  } else if (frame === 3) {
    afterRemoval();
    clickTarget();
  }
}, {}, 0, 1e9, 0, false);
