// The fast layers of generated scalar methods against their generic bodies: every method of the
// test module's manifest that has a scalar form is called with the same table of arguments and
// receivers three times, each in a fresh engine: with every fast layer off (the generic body
// alone), from code V8 never optimises (the direct entry), and from code V8 has optimised just
// before each call (the fast C function). Results, the receiver's state after each call and
// every logged line must be the same in all three.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_test_auto.h"
#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "tests/unit/bindings/fixture/widget.h"

namespace {

// __cutLoose(object): the object's native is taken away as when the engine retires it, so
// later calls on it must report a missing native.
void cutLoose(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // A call without an object as its first argument does nothing and gives script undefined, so a
  // wrong use in the harness raises no error here; it shows only as a receiver that still has its
  // native in the transcript.
  if (info.Length() < 1 || !info[0]->IsObject()) return;
  v8::Local<v8::Object> object = info[0].As<v8::Object>();
  // The native is read from the object's private data. A null means the object has none to take
  // away, so a second call on the same object ends at the check below instead of passing null on
  // to cutLooseWrapper.
  void* native = se::internal::getPrivate(info.GetIsolate(), object);
  if (!native) return;
  // Only instances of the Ref-counted fixture classes are given.
  jsb::cutLooseWrapper(native, static_cast<gale::testing::Gauge*>(native));
}

// What both the harness and the test's list of bodies read: the manifest (MF, K), and
// selected(fn), whether a function of it is exercised (it has a scalar form, its class is on
// NS and not in SKIP, script can get a receiver for it). NS, FOREIGN (an object of an unrelated
// bound class) and SKIP come from the module's set-up.
const char* const kSelection = R"JS(
var MF = JSON.parse(__manifestText), K = {};
MF.classes.forEach(function (c) { K[c.name] = c; });
// A live instance: a new one (a named constructor gets the module's CTOR_ARGS for the class,
// else a number and a string, which the fixtures' named constructors take), the singleton of
// a class script cannot construct, or else a new instance of a constructible subclass that
// inherits `member`.
function instanceOf(name, member) {
  var C = NS[name];
  if (K[name].constructor === 'named') {
    var made = (typeof CTOR_ARGS !== 'undefined' && CTOR_ARGS[name]) || [7, 'seven'];
    return new (Function.prototype.bind.apply(C, [null].concat(made)));
  }
  if (K[name].constructor !== 'none') return new C();
  if (MF.functions.some(function (f) { return f.class === name && f.name === 'getInstance'; }))
    return C.getInstance();
  for (var i = 0; i < MF.classes.length; i++) {
    var sub = MF.classes[i];
    if (sub.constructor === 'default' && NS[sub.name] &&
        NS[sub.name].prototype instanceof C &&
        NS[sub.name].prototype[member] === C.prototype[member]) return new NS[sub.name]();
  }
  return null;
}
function selected(fn) {
  if (!fn.direct || !fn.direct.length || !NS[fn.class]) return false;
  if (SKIP.classes.indexOf(fn.class) >= 0 || (SKIP.runsScript && fn.runsScript)) return false;
  return fn.kind === 'static' || instanceOf(fn.class, fn.name) !== null;
}
)JS";

// The harness, run once per mode (MODE: "generic", "direct" or "optimised"). It returns the
// transcript of every call: what was called, with what, the result and the receiver's state.
const char* const kHarness = R"JS(
(function () {
  var VALUES = [0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769, 65535,
    65536, 2147483647, 2147483648, -2147483648, -2147483649, 4294967295, 4294967296,
    4294967297, 9007199254740991, 9007199254740993, -9007199254740993, 1e21, -1e21, 1.5, -1.5,
    2.5, 0.49999, 1e300, -1e300, 5e-324, 3.4028235677973366e38, NaN, Infinity, -Infinity, -0,
    true, false, '7', 'x', '', null, undefined, {}, { valueOf: function () { return 3; } }, [],
    [2], Symbol('s'), 10n, function () {}];
  function show(v) {
    if (typeof v === 'number') return Object.is(v, -0) ? '-0' : String(v);
    if (typeof v === 'symbol') return 'symbol';
    if (typeof v === 'function') return 'function';
    if (typeof v === 'object' && v !== null) {
      try { return 'object ' + JSON.stringify(v); } catch (e) { return 'object'; }
    }
    return typeof v + ' ' + String(v);
  }
  var out = [];
  // Structure arguments (the manifest's "records"): plain objects of these numbers.
  var RECORD_NAMES = { Vec2: ['x', 'y'], Vec3: ['x', 'y', 'z'], Vec4: ['x', 'y', 'z', 'w'],
    Quaternion: ['x', 'y', 'z', 'w'], Size: ['width', 'height'],
    Rect: ['x', 'y', 'width', 'height'], AffineTransform: ['a', 'b', 'c', 'd', 'tx', 'ty'],
    Acceleration: ['x', 'y', 'z', 'timestamp'], Color3B: ['r', 'g', 'b'],
    Color4B: ['r', 'g', 'b', 'a'], Color4F: ['r', 'g', 'b', 'a'], b2Vec2: ['x', 'y'] };
  function recordOf(type, value) {
    var r = {};
    RECORD_NAMES[type].forEach(function (n, i) { r[n] = value + i; });
    return r;
  }
  function changed(type, name, descriptor) {
    var r = recordOf(type, 2);
    if (descriptor === undefined) delete r[name];
    else Object.defineProperty(r, name, descriptor);
    return r;
  }
  // A structure argument: well-formed ones, each way a read fails, and reads that run script.
  // Getters and traps log each step, so a property read twice, or read where the generic body
  // does not read it, shows in the transcript.
  function recordValues(type) {
    var names = RECORD_NAMES[type], first = names[0], last = names[names.length - 1];
    function getter(name, result) {
      return { get: function () {
        out.push('  get ' + name);
        if (result instanceof Error) throw result;
        return result;
      }, configurable: true, enumerable: true };
    }
    function traps() {
      return {
        has: function (t, k) { out.push('  has ' + String(k)); return k in t; },
        get: function (t, k) { out.push('  get ' + String(k)); return t[k]; } };
    }
    return [['fractions', recordOf(type, 1.5)], ['bytes', recordOf(type, 300)],
      ['negative', recordOf(type, -1)], ['NaN', recordOf(type, NaN)],
      ['missing last', changed(type, last)], ['missing first', changed(type, first)],
      ['string first', changed(type, first, { value: '7' })],
      ['undefined last', changed(type, last, { value: undefined })],
      ['inherited', Object.create(recordOf(type, 4))],
      ['getter first', changed(type, first, getter(first, 5))],
      ['getter last gives text', changed(type, last, getter(last, 'x'))],
      ['throwing getter first', changed(type, first, getter(first, new Error('no')))],
      ['proxy', new Proxy(recordOf(type, 6), traps())],
      ['proxy without last', new Proxy(changed(type, last), traps())],
      ['proxy throwing has', new Proxy(recordOf(type, 6), {
        has: function () { out.push('  has throws'); throw new Error('no'); } })],
      ['array', [1, 2, 3, 4, 5, 6]], ['frozen', Object.freeze(recordOf(type, 7))],
      ['foreign', FOREIGN()], ['number', 1], ['null', null], ['undefined', undefined],
      ['text', 'x'], ['bool', true]];
  }
  // Well-formed arguments for `n` arguments of fn: structures where its form at n takes them.
  function wellFormed(fn, n, value) {
    var records = (fn.records || {})[n] || {}, list = [];
    for (var i = 0; i < n; i++) list.push(records[i] ? recordOf(records[i], value) : value);
    return list;
  }
  // Each caller has a source of its own: V8 shares one compiled function, and its feedback,
  // between equal sources.
  var callers = 0;
  function caller(source, params) {
    var f = new Function(params, '/* ' + callers++ + ' */ ' + source);
    if (MODE === 'direct') %NeverOptimizeFunction(f);
    return f;
  }
  // Two calls with well-formed arguments on a second receiver before each call, in every mode;
  // in the optimised one the caller is (re)optimised by them when V8 has dropped its optimised
  // code, so V8 takes its fast call where it can.
  function prepare(f, warm) {
    if (MODE === 'optimised' && !(%GetOptimizationStatus(f) & 16)) {
      %PrepareFunctionForOptimization(f);
      f.apply(null, warm);
      %OptimizeFunctionOnNextCall(f);
      f.apply(null, warm);
    } else {
      f.apply(null, warm);
      f.apply(null, warm);
    }
  }
  function getters(cls) {
    return MF.functions.filter(function (f) {
      return f.class === cls && f.kind === 'method' && /^(get|is)/.test(f.name) &&
             (f.direct || []).indexOf(0) >= 0 && !f.runsScript;
    }).map(function (f) { return f.name; });
  }
  function state(r, names) {
    try {
      return names.map(function (n) { return show(r[n]()); }).join(',');
    } catch (e) { return 'state throws'; }
  }
  function call(what, f, args, warm, r, names) {
    prepare(f, warm);
    var result;
    try { result = show(f.apply(null, args)); } catch (e) { result = 'throws ' + String(e); }
    out.push(what + ' -> ' + result + ' | ' + state(r, names));
  }
  MF.functions.forEach(function (fn) {
    if (!selected(fn)) return;
    var C = NS[fn.class];
    var isStatic = fn.kind === 'static', extendable = K[fn.class].extendable;
    var main = isStatic ? C : instanceOf(fn.class, fn.name);
    var warmer = isStatic ? C : instanceOf(fn.class, fn.name);
    var names = isStatic ? [] : getters(fn.class);
    var counts = fn.counts.slice(), max = Math.max.apply(null, counts);
    counts.push(max + 1);
    if (Math.min.apply(null, counts) > 0) counts.push(Math.min.apply(null, counts) - 1);
    counts.forEach(function (n) {
      var params = ['r'], list = [];
      for (var i = 0; i < n; i++) { params.push('a' + i); list.push('a' + i); }
      var byName = caller('return r.' + fn.name + '(' + list.join(', ') + ');', params);
      var ones = wellFormed(fn, n, 1), warm = [warmer].concat(wellFormed(fn, n, 1));
      var records = (fn.records || {})[n] || {};
      var tag = fn.class + '.' + fn.name + '/' + n;
      call(tag + ' ones', byName, [main].concat(ones), warm, main, names);
      for (var p = 0; p < n; p++) {
        if (records[p]) {
          recordValues(records[p]).forEach(function (labelled) {
            var args = ones.slice();
            args[p] = labelled[1];
            call(tag + ' [' + p + ']=' + labelled[0], byName, [main].concat(args), warm, main,
                 names);
          });
          continue;
        }
        VALUES.forEach(function (v) {
          var args = ones.slice();
          args[p] = v;
          call(tag + ' [' + p + ']=' + show(v), byName, [main].concat(args), warm, main, names);
        });
      }
      // Several structures, each read running a getter, one of them lacking a property: the
      // call fails after script ran, and the structures after the failing one are read or not
      // as the generic body reads them.
      var positions = Object.keys(records).map(Number);
      if (positions.length > 1) {
        [0, positions.length - 1].forEach(function (incomplete) {
          var args = ones.slice();
          positions.forEach(function (p, k) {
            var type = records[p], name = RECORD_NAMES[type][0];
            args[p] = changed(type, name, { get: function () {
              out.push('  get ' + p + '.' + name);
              return 3;
            } });
            if (k === incomplete) delete args[p][RECORD_NAMES[type][1]];
          });
          call(tag + ' logged structures, number ' + incomplete + ' incomplete', byName,
               [main].concat(args), warm, main, names);
        });
      }
      if (isStatic) return;
      // Receivers that are not a live instance of the class.
      var M = C.prototype[fn.name];
      var viaCall = caller('return M.call(r' + (n ? ', ' : '') + list.join(', ') + ');',
                           ['M'].concat(params));
      var others = [['prototype', C.prototype], ['derived', Object.create(C.prototype)],
        ['proxy', new Proxy(main, {})], ['foreign', FOREIGN()], ['plain', {}],
        ['null', null], ['number', 5]];
      if (extendable) {
        var Sub = C.extend({});
        others.push(['subclass', new Sub()]);
      }
      others.forEach(function (o) {
        call(tag + ' receiver ' + o[0], viaCall, [M, o[1]].concat(ones), [M, warmer].concat(ones),
             main, names);
        if (o[1] !== null && typeof o[1] === 'object' && fn.name in o[1])
          call(tag + ' receiver ' + o[0] + ' by name', byName, [o[1]].concat(ones), warm, main,
               names);
      });
      if (fn.class === 'Gauge') {
        var cut = new C();
        byName.apply(null, [cut].concat(ones));
        __cutLoose(cut);
        call(tag + ' receiver cut loose', byName, [cut].concat(ones), warm, main, names);
      }
    });
    if (isStatic) return;
    // A method replaced by script after V8 optimised its callers: the script function runs.
    var saved = C.prototype[fn.name];
    var n = fn.direct[0], params = ['r'], list = [], ones = wellFormed(fn, n, 1);
    var warm = [warmer].concat(wellFormed(fn, n, 1));
    for (var i = 0; i < n; i++) { params.push('a' + i); list.push('a' + i); }
    var replaced = caller('return r.' + fn.name + '(' + list.join(', ') + ');', params);
    prepare(replaced, warm);
    C.prototype[fn.name] = function () { return 'script ' + arguments.length; };
    call(fn.class + '.' + fn.name + ' replaced', replaced, [main].concat(ones), warm, main, []);
    C.prototype[fn.name] = saved;
  });
  return out.join('\n');
})()
)JS";

// A module under test: its registration, its manifest and the script that names its
// namespace, a foreign object and what to skip.
struct Module {
  // Handed to the engine before each start. A Module holds only pointers, so one value serves
  // several engines in turn: compareModes starts four with it, one to list the bodies and three to
  // run the harness.
  bool (*registerAll)(se::Object*);
  // Path of the JSON file, opened anew at each start. If it can't be read, the text stays empty,
  // JSON.parse('') throws inside kSelection, and the missing file shows up as a script that failed
  // to evaluate.
  const char* manifest;
  // Has to define NS, SKIP and FOREIGN, which the selection and the harness read as globals.
  // CTOR_ARGS is optional: instanceOf tests for it with typeof and falls back to [7, 'seven'] for
  // a class that has no entry there.
  const char* setup;
};

// There is no SetUp or TearDown, because one test needs several engines in turn. Each successful
// start() is paired with a stop() by the code that called it, and a test that starts an engine by
// hand has to end it by hand as well.
class FastCallTest : public ::testing::Test {
 protected:
  // The three texts are compared one by one, so a failure tells whether the layers differ in
  // results or in what they logged. All three stay empty when the engine didn't start; the generic
  // run then fails the size check on its transcript.
  struct Run {
    std::string transcript, stdoutText, stderrText;
  };

  // Starts the engine with the module and the harness's globals.
  static bool start(const Module& module, const std::string& mode) {
    // Every start goes through the same singleton, so both registrations are added again each time
    // and have to be in place before engine->start() runs. On a false return the engine may be
    // partly up, and runMode therefore calls stop() on that path too.
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The harness marks and optimises functions with V8's test syntax.
    v8::V8::SetFlagsFromString("--allow-natives-syntax");
    engine->addModuleRegisterFunction(binding_test::defineClassHelper);
    engine->addModuleRegisterFunction(module.registerAll);
    if (!engine->start()) return false;
    // The whole manifest goes to script as one string. It has to be a global before kSelection is
    // evaluated, since the first statement there parses it at once; the functions of kSelection
    // read their other globals only when they are called.
    std::ifstream in(module.manifest);
    std::stringstream text;
    text << in.rdbuf();
    se::Object* global = engine->getGlobalObject();
    global->setProperty("__manifestText", se::Value(text.str()));
    // Script compares MODE with 'direct' and 'optimised' only. With any other text, such as
    // "generic" or "list", the callers are left to V8's normal tiering, and prepare just calls
    // them twice.
    global->setProperty("MODE", se::Value(mode));
    global->defineFunction("__cutLoose", cutLoose);
    // The module's script comes first and a failure there skips the second one, so a true result
    // means that both were evaluated and selected() can be called.
    return engine->evalString(module.setup) && engine->evalString(kSelection);
  }

  // The pool is cleared last, so whatever the engine's cleanup and the end of the director leave
  // in it goes as well. The next engine in this process then starts without natives held over from
  // this run, which could otherwise change its transcript.
  static void stop() {
    se::ScriptEngine::getInstance()->cleanup();
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // One run of the harness in a fresh engine.
  static Run runMode(const Module& module, const std::string& mode) {
    Run run;
    if (!start(module, mode)) {
      ADD_FAILURE() << "the engine did not start";
      stop();
      return run;
    }
    // The switch is static, so it outlives the engine and has to be put back after the run. It is
    // set after start() and before the first harness call. Both "direct" and "optimised" turn the
    // layers on; what separates them is how the harness treats its callers. The early return above
    // comes before the switch and has nothing to restore.
    se::FastCallSite::setAllEnabled(mode != "generic");
    se::Value result;
    const std::string printed = binding_test::runCapturing(kHarness, &result);
    // The captured text is stdout, a bar, then stderr, and the first bar splits it. A bar printed
    // to stdout itself would move the split, but the two parts together still hold all the text,
    // so a difference between two modes is still seen in one of them.
    const size_t bar = printed.find('|');
    run.stdoutText = printed.substr(0, bar);
    run.stderrText = printed.substr(bar + 1);
    // A harness that throws leaves no string. The placeholder is far shorter than the 10000
    // characters asked of the generic transcript, and in another mode it differs from the generic
    // one, so a broken run can't pass as an equal one.
    run.transcript = result.isString() ? result.toString() : "(no transcript)";
    stop();
    se::FastCallSite::setAllEnabled(true);
    return run;
  }

  // The first line where two texts differ, with its neighbours.
  static std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    std::vector<std::string> before;
    for (int line = 1;; ++line) {
      const bool moreA = static_cast<bool>(std::getline(ia, la));
      const bool moreB = static_cast<bool>(std::getline(ib, lb));
      // Both texts ending in the same round is the only way to the empty string, which is what the
      // callers expect for equal texts. If just one has ended, the next test reports the
      // difference and shows "(end)" for the shorter one.
      if (!moreA && !moreB) return "";
      if (!moreA || !moreB || la != lb) {
        std::string context;
        for (const std::string& l : before) context += "  " + l + "\n";
        return "line " + std::to_string(line) + ":\n" + context + "- " + (moreA ? la : "(end)") +
               "\n+ " + (moreB ? lb : "(end)");
      }
      // The two lines are equal at this point, so storing one of them is enough. No more than
      // three are kept, which keeps a report short even when the transcripts run to thousands of
      // lines.
      before.push_back(la);
      if (before.size() > 3) before.erase(before.begin());
    }
  }

  using Counters = std::map<std::string, std::pair<uint64_t, uint64_t>>;
  // In each pair the first number counts fast calls and the second counts direct entries. The
  // numbers are running totals, so only the growth between two snapshots says anything about one
  // run. A body without a site gets zeros, which fails the later growth checks by name instead of
  // crashing here.
  static Counters counters(const std::vector<std::string>& bodies) {
    Counters result;
    for (const std::string& body : bodies) {
      se::FastCallSite* site = se::FastCallSite::find(body.c_str());
      result[body] = site ? std::make_pair(site->fastCalls(), site->directCalls())
                          : std::make_pair(uint64_t{0}, uint64_t{0});
    }
    return result;
  }

  // Runs the three modes on the module and compares them; `minimum` bodies at least must be
  // exercised.
  static void compareModes(const Module& module, size_t minimum) {
    // The exercised bodies, and those with fast C functions, from the manifest.
    std::vector<std::string> direct, fast;
    {
      // Choosing the bodies needs a live engine, not just the manifest, because selected() makes
      // instances to see whether script can get a receiver. This engine is only asked for the list
      // and is stopped before the first measured run.
      ASSERT_TRUE(start(module, "list"));
      se::Value list;
      ASSERT_TRUE(se::ScriptEngine::getInstance()->evalString(
          "MF.functions.filter(selected).map(function (f) {"
          "  return f.body + (f.fast.length ? ' fast' : ''); }).join('\\n')",
          -1, &list));
      stop();
      std::istringstream lines(list.toString());
      for (std::string line; std::getline(lines, line);) {
        // The script adds " fast", five characters, to a body that has fast C functions. For "a_b
        // fast", of size 8, the last five match and "a_b" is stored. Each fast body is copied from
        // the entry just added to `direct`, so `fast` is a subset of it and the at() lookups below
        // find every key.
        const bool isFast = line.size() > 5 && line.compare(line.size() - 5, 5, " fast") == 0;
        direct.push_back(isFast ? line.substr(0, line.size() - 5) : line);
        if (isFast) fast.push_back(direct.back());
      }
    }
    // The loops further down pass without checking anything when their lists are empty. These two
    // floors make a broken manifest or a selection that shrank fail here instead of looking like
    // success.
    ASSERT_GE(direct.size(), minimum);
    ASSERT_FALSE(fast.empty());

    // From here on `start` names this snapshot and hides the static function of the same name. A
    // snapshot between runs ties the growth of a counter to one mode, and calls made by earlier
    // tests in the process don't matter.
    const Counters start = counters(direct);
    const Run generic = runMode(module, "generic");
    const Counters afterGeneric = counters(direct);
    const Run interpreted = runMode(module, "direct");
    const Counters afterDirect = counters(direct);
    const Run optimised = runMode(module, "optimised");
    const Counters afterOptimised = counters(direct);

    // Every body was called, and with the layers off neither layer ran.
    EXPECT_GT(generic.transcript.size(), 10000u);
    // The maps are compared whole, so a single call that slipped through either layer of any
    // listed body while they were switched off fails the test. Without this, the generic
    // transcript could not serve as the reference for the other two.
    EXPECT_EQ(start, afterGeneric);
    for (const std::string& body : direct)
      EXPECT_GT(afterDirect.at(body).second, start.at(body).second)
          << body << " took no direct entry";
    // Equal transcripts alone would also come from a layer V8 never entered. Asking for growth of
    // the fast counter in the optimised run shows that at least one call of the body really went
    // through its fast C function.
    for (const std::string& body : fast)
      EXPECT_GT(afterOptimised.at(body).first, afterDirect.at(body).first)
          << body << " took no fast call";

    // The runs are visited by address so that the label can be chosen by comparing pointers.
    // Comparing firstDifference with "" keeps a failure down to a few lines instead of printing
    // two complete transcripts.
    for (const Run* run : {&interpreted, &optimised}) {
      const char* name = run == &interpreted ? "direct entries" : "fast calls";
      EXPECT_EQ(firstDifference(generic.transcript, run->transcript), "") << name << ": results";
      EXPECT_EQ(firstDifference(generic.stdoutText, run->stdoutText), "") << name << ": stdout";
      EXPECT_EQ(firstDifference(generic.stderrText, run->stderrText), "") << name << ": stderr";
    }
    // The fast layers never had to refuse script.
    EXPECT_EQ(optimised.stderrText.find("inside a fast call"), std::string::npos);
  }
};

// With runsScript false in SKIP, functions whose manifest entry has the runsScript mark are
// exercised too. This is also the module with the class Gauge, so the harness's branch that cuts a
// receiver loose runs here. At least 30 bodies have to be selected.
TEST_F(FastCallTest, TestModuleFastLayersGiveTheGenericResultsStatesAndReports) {
  compareModes({js_test_register_all, VELQUIST_TEST_MANIFEST,
                "var NS = ge_test, SKIP = { classes: [], runsScript: false };"
                "function FOREIGN() { return new ge_test.Counter(); }"},
               30);
}

// The "generic" given to start() only sets MODE, which no script in this test reads. The fast
// layers are not switched off, since that happens in runMode, so the functions are tried in the
// form scripts normally get.
TEST_F(FastCallTest, MethodsWithFastFormsCannotBeConstructed) {
  ASSERT_TRUE(start({js_test_register_all, VELQUIST_TEST_MANIFEST,
                     "var NS = ge_test, SKIP = { classes: [], runsScript: false };"
                     "function FOREIGN() { return new ge_test.Counter(); }"},
                    "generic"));
  se::Value r;
  // V8 refuses `new` on them itself; a method without a fast form still enters the binding.
  EXPECT_EQ(
      binding_test::runCapturing(
          "var kinds = [];"
          "[ge_test.Gauge.prototype.setBytes, ge_test.Gauge.sum, ge_test.Widget.prototype.add]"
          ".forEach(function (f) {"
          "  try { new f(1, 2); kinds.push('made'); } catch (e) { kinds.push(e.name); } });"
          "kinds.join(' ')",
          &r),
      "|");
  // The three tries cover two instance methods and a static one. Their output above was a bare
  // "|", so no binding ran far enough to report anything; the errors come from V8's own refusal.
  EXPECT_EQ(r.toString(), "TypeError TypeError TypeError");
  const std::string out =
      binding_test::runCapturing("typeof new ge_test.Widget.prototype.configure('a')", &r);
  // For contrast, `new` on configure yields an object, and the output names the binding's body,
  // which proves the call got that far. The fixture has no TearDown, so the test stops the engine
  // itself.
  EXPECT_EQ(r.toString(), "object");
  EXPECT_NE(out.find("js_test_Widget_configure"), std::string::npos) << out;
  stop();
}

// The engine-core classes script can make without a window or a device; members that run
// frames or script are left out (their results depend on time).
TEST_F(FastCallTest, EngineCoreFastLayersGiveTheGenericResultsStatesAndReports) {
  // The classes in CTOR_ARGS have named constructors that would not accept the default number and
  // string. With runsScript true, selected() drops every function the manifest marks so, and still
  // at least 100 bodies have to remain.
  compareModes({js_gale_register_all, VELQUIST_GALE_MANIFEST,
                "var NS = ge, SKIP = { classes: ['GLView', 'Application', 'Device',"
                "  'Configuration', 'FileUtils', 'AsyncTaskPool'], runsScript: true };"
                "function FOREIGN() { return new ge.ActionManager(); }"
                "var CTOR_ARGS = { TMXObjectGroup: [null, null], TMXObjectImage: [null, null],"
                "  TMXObjectShape: [null, null, {r: 0, g: 0, b: 0}],"
                "  TMXObject: [null, null, {width: 1, height: 1}, {r: 0, g: 0, b: 0}] };"},
               100);
}

}  // namespace
