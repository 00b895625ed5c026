// Building and walking node trees from script: children by tag and by name, z order after
// sortAllChildren, the walk of enumerateChildren, removal in its forms, and the additions the
// tree refuses.
function names(node) {
  return node.getChildren().map(function (c) { return c.getName() + "@" + c.getLocalZOrder(); }).join(" ");
}
function make(name, tag) {
  var n = new ge.Node();
  n.setName(name);
  if (tag !== undefined) n.setTag(tag);
  return n;
}

var root = ge.Node.create();
var a = make("a", 1), b = make("b", 2), c = make("c", 3), d = make("d", 4);
root.addChild(a);                 // z 0, keeps its name and tag
root.addChild(b, 5);              // z 5
root.addChild(c, -2, 30);         // z -2, tag 30
root.addChild(d, 5, "dee");       // z 5, renamed
log("arrival: " + names(root) + "; count " + root.getChildrenCount());
log("tags: a=" + a.getTag() + " c=" + c.getTag() + " d=" + d.getTag() + "; d's name " + d.getName());
root.sortAllChildren();
log("sorted: " + names(root));
b.setLocalZOrder(-2);             // moves behind c, the sibling with the same z
root.sortAllChildren();
log("b to -2: " + names(root));
root.reorderChild(a, 9);
root.sortAllChildren();
log("a to 9: " + names(root));

log("by tag 30: " + root.getChildByTag(30).getName() + ", by tag 99: " + root.getChildByTag(99));
log("by name dee: " + root.getChildByName("dee").getTag() + ", by name d: " + root.getChildByName("d"));
log("same object: " + (root.getChildByName("dee") === d) + ", parent: " + (d.getParent() === root) +
    ", root's parent: " + root.getParent());

var e = make("e");
root.insertChildBefore(e, a);
log("e before a: " + names(root));

// Grandchildren, then enumerateChildren: plain names walk one level, "//" the whole tree.
var leaf1 = make("leaf"), leaf2 = make("leaf"), other = make("other");
a.addChild(leaf1);
c.addChild(leaf2);
c.addChild(other);
var seen = [];
root.enumerateChildren("//leaf", function (n) { seen.push(n.getParent().getName()); });
log("//leaf found under: " + seen.join(","));
seen = [];
root.enumerateChildren("c/.*", function (n) { seen.push(n.getName()); return false; });
log("c/.* : " + seen.join(","));
seen = [];
root.enumerateChildren("//.*", function (n) { seen.push(n.getName()); return n.getName() === "dee"; });
log("stop at dee: " + seen.join(","));
var self = null;
root.enumerateChildren("e", function () { self = this; });
log("this in the callback is the walked node: " + (self === root));
root.enumerateChildren("//leaf", function (n) { n.removeFromParent(); });
log("leaves removed while walking: a " + a.getChildrenCount() + ", c " + c.getChildrenCount());

// Removal forms.
root.removeChildByTag(30);
log("without tag 30: " + names(root) + "; c's parent " + c.getParent());
root.removeChildByName("dee", false);
root.removeChild(e);
log("after removing dee and e: " + names(root));
a.removeFromParent(false);
log("a removed: " + names(root) + "; a still has " + a.getChildrenCount() + " children");
root.addChild(a, 1);
root.removeAllChildren();
log("all removed: " + root.getChildrenCount() + " children");

// Cycles and second parents are refused; the process goes on.
var top = make("top"), mid = make("mid"), low = make("low");
top.addChild(mid);
mid.addChild(low);
low.addChild(top);
top.addChild(top);
var stranger = make("stranger");
stranger.addChild(mid);
log("tree unchanged: top " + names(top) + ", mid " + names(mid) + ", low " + low.getChildrenCount());
log("scene of a loose node: " + low.getScene());
var scene = new ge.Scene();
scene.addChild(top);
log("scene of low: " + (low.getScene() === scene));

// The protected list of a ProtectedNode and the parallax children.
var guarded = ge.ProtectedNode.create();
guarded.addProtectedChild(make("p1", 7));
guarded.addProtectedChild(make("p2"), 3, 8);
guarded.addChild(make("plain"));
log("protected by tag 8: " + guarded.getProtectedChildByTag(8).getName() + ", tag 9: " +
    guarded.getProtectedChildByTag(9) + ", normal children " + guarded.getChildrenCount());
guarded.removeProtectedChildByTag(7);
log("after removing tag 7: " + guarded.getProtectedChildByTag(7));
var parallax = ge.ParallaxNode.create();
var far = make("far");
parallax.addChild(far, 1, { x: 0.5, y: 0 }, { x: 10, y: 20 });
parallax.addChild(make("by tag"), 2, 7);
parallax.addChild(make("by name"), 3, "seven");
log("parallax children: " + names(parallax) + "; tag 7: " + parallax.getChildByTag(7).getName() +
    ", name seven: " + parallax.getChildByName("seven").getLocalZOrder());
close();
