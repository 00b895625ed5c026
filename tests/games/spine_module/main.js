// The sp namespace: its classes and their parents, the constructor and create forms, a fresh
// node, members on nodes with and without skeleton data, the kit snapshots (bones with their
// parent chains, slots, attachments, the skeleton, animations) and sp._initSkeletonRenderer.
log("sp: " + Object.keys(sp).join(" ") + "; TrackEntry global: " + (typeof TrackEntry) +
    ", on sp: " + ("TrackEntry" in sp));
var anim = new sp.SkeletonAnimation();
log("SkeletonAnimation is a Skeleton: " + (anim instanceof sp.Skeleton) + ", a Node: " +
    (anim instanceof ge.Node) + "; extend: " + (sp.SkeletonAnimation.extend === ge.Class.extend) +
    ", Skeleton.extend: " + (typeof sp.Skeleton.extend) + ", TrackEntry.extend: " +
    (typeof TrackEntry.extend));

// A fresh node: no data, time scale 1, debug switches off, the premultiplied blend.
var empty = new sp.Skeleton();
log("fresh: timeScale " + empty.getTimeScale() + ", debug " + empty.getDebugSlotsEnabled() + "/" +
    empty.getDebugBonesEnabled() + ", blend " + JSON.stringify(empty.getBlendFunc()));
// Without data the finders give null, setSkin/setAttachment false, pose members nothing.
log("no data: " + [empty.findBone("root"), empty.findSlot("body"), empty.getSkeleton(),
                   empty.getAttachment("body", "red"), empty.setSkin("alt"),
                   empty.setAttachment("body", "red")].join(","));
empty.setToSetupPose();
log("no data: animation " + [anim.setAnimation(0, "swing", true), anim.getCurrent(), anim.getState(),
                             anim.findAnimation("swing")].join(","));

// Loaded from files (scale 1, then 2 through the third argument).
var chain = new sp.Skeleton("res/chain.json", "res/chain.atlas");
var big = new sp.Skeleton("res/chain.json", "res/chain.atlas", 2);
log("hand at " + chain.findBone("hand").worldY + ", scaled " + big.findBone("hand").worldY);
// A text as scale is not a form of the constructor: the object has no native.
var wrong = new sp.Skeleton("res/chain.json", "res/chain.atlas", "2");
wrong.getTimeScale();
// create: no argument, the files, the files and a scale; one argument is no form.
log("create: " + [sp.Skeleton.create() instanceof sp.Skeleton,
                  sp.Skeleton.create("res/chain.json", "res/chain.atlas").findBone("lower").worldY,
                  sp.Skeleton.create("res/chain.json", "res/chain.atlas", 0.5).findBone("lower").worldY,
                  sp.Skeleton.create("res/chain.json")].join(","));
log("create twice: " + (sp.SkeletonAnimation.create() !== sp.SkeletonAnimation.create()) +
    ", class " + (sp.SkeletonAnimation.createWithJsonFile("res/chain.json", "res/chain.atlas")
                  instanceof sp.SkeletonAnimation));
// Binary data (the same skeleton, scaled like JSON), missing files, another version.
log("binary: " + [sp.SkeletonAnimation.createWithBinaryFile("res/chain.skel", "res/chain.atlas")
                      .findBone("lower").worldY,
                  sp.SkeletonAnimation.createWithBinaryFile("res/chain.skel", "res/chain.atlas", 0.5)
                      .findBone("lower").worldY].join(","));
new sp.Skeleton("res/missing.json", "res/chain.atlas");
new sp.Skeleton("res/chain.json", "res/missing.atlas");

// Bones: the parent chain up to the root, whose parent is undefined.
function chainOf(bone) {
  var names = [];
  for (var b = bone; b; b = b.parent) names.push(b.data.name + ("parent" in b ? "" : "!"));
  return names.join("<");
}
var hand = chain.findBone("hand");
log("hand: " + chainOf(hand) + "; data parent " + hand.data.parent.parent.name + ", mode " +
    chain.findBone("flat").data.transformMode + ", world " +
    [hand.m00, hand.m01, hand.m10, hand.m11].map(Math.round).join(" "));
log("snapshots: " + (chain.findBone("hand") !== hand) + ", writes stay: " +
    (hand.worldY = 5, chain.findBone("hand").worldY));
var gem = chain.findSlot("gem");
log("gem: " + [gem.r, gem.a.toFixed(3), gem.bone.data.name, gem.attachment.name, gem.attachment.type,
               gem.data.blendMode, gem.data.attachmentName, gem.data.boneData.name].join(","));
log("skeleton: " + JSON.stringify(chain.getSkeleton()));
log("attachments: " + JSON.stringify(chain.getAttachment("flesh", "flesh")) + " " +
    chain.getAttachment("body", "nope"));
log("skins: " + [chain.setSkin("none"), chain.setSkin(""), chain.setSkin("alt"),
                 chain.findSlot("body").attachment.name].join(","));
log("attach: " + [chain.setAttachment("body", "blue"), chain.setAttachment("body", null),
                  chain.setAttachment("body", ""), chain.setAttachment("nope", "red"),
                  chain.findSlot("body").attachment.name].join(","));
chain.setDebugBonesEnabled(1);
chain.setDebugSlotsEnabled("");
chain.setTimeScale(true);
chain.setBlendFunc({ src: 1 });
chain.setBlendFunc({ src: 770, dst: 771 });
log("set: debug " + chain.getDebugSlotsEnabled() + "/" + chain.getDebugBonesEnabled() + ", blend " +
    JSON.stringify(chain.getBlendFunc()) + ", time scale " + chain.getTimeScale());
chain.getBlendFunc(1);
chain.drawDebug(null, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], 3);
chain.drawDebug(null, [1, 2], 3);

var skel = new sp.SkeletonAnimation("res/chain.json", "res/chain.atlas");
var swing = skel.findAnimation("swing");
log("swing: " + JSON.stringify(swing) + ", twice equal: " +
    (JSON.stringify(skel.findAnimation("swing")) === JSON.stringify(swing)) + ", tint timelines " +
    JSON.stringify(skel.findAnimation("tint").timelines) + ", state " + JSON.stringify(skel.getState()));
skel.setAnimationStateData({});
skel.setAnimationStateData();
skel.addAnimation(0, "swing", true, 0, 1);
log("missing: " + skel.setAnimation(0, "nope", true) + ", " + skel.getCurrent(7));
skel.setMix("swing", "nope", 1);

// sp._initSkeletonRenderer: the node, the data file, the atlas text, the page textures, a scale.
var cache = ge.Director.getInstance().getTextureCache();
// Page names are looked up as the text writes them, path included.
var atlasText = ge.FileUtils.getInstance().getStringFromFile("res/chain.atlas").replace("chain.png", "res/page.png");
var own = cache.addImage("res/tile.png");
var init = new sp.SkeletonAnimation();
sp._initSkeletonRenderer(init, "res/chain.json", atlasText, { "res/page.png": own, "tile.png": own }, 1);
log("full map: " + init.findBone("hand").worldY + ", page.png loaded: " +
    (cache.getTextureForKey("res/page.png") !== null));
var partial = new sp.Skeleton();
sp._initSkeletonRenderer(partial, "res/chain.json", atlasText, { "tile.png": own }, 1);
log("partial map: " + (partial.getSkeleton() !== null) + ", page.png loaded: " +
    (cache.getTextureForKey("res/page.png") !== null));
sp._initSkeletonRenderer(partial, "res/chain.json", atlasText, {}, "1");
sp._initSkeletonRenderer(partial, "res/chain.json", atlasText, { "res/page.png": {} }, 1);
sp._initSkeletonRenderer(partial, "res/chain.json", atlasText, 5, 1);
sp._initSkeletonRenderer(new ge.Node(), "res/chain.json", atlasText, {}, 1);
sp._initSkeletonRenderer(null, "res/chain.json", atlasText, {}, 1);
sp._initSkeletonRenderer(partial, "res/chain.json", atlasText, {});
