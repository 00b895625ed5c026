#!/usr/bin/env python3
"""Binding generator: turns a module's class table (a .bind file) into its C++ binding unit.

    bindgen.py [--parts N] TABLE.bind OUT_DIR

writes OUT_DIR/<unit>.cpp, OUT_DIR/<unit>.h and OUT_DIR/<unit>.manifest.json (the classes in
registration order with their parent, constructor, extendable and finalizer; every function with
its class, name, body, kind, accepted counts, the counts of its direct forms ("direct"), the
structure arguments of those forms by count and index ("records") and the counts of its fast C
functions ("fast")); <unit> is jsb_<module>_auto unless the table names its own. OUT_DIR ends in the unit's folder (src/bindings/auto by default) so that the
messages of the unit carry "src/bindings/auto/jsb_<module>_auto.cpp".
With --parts N (N > 1) the unit is also split into OUT_DIR/jsb_<module>_auto_part1.cpp .. partN.cpp,
which compile in parallel in its place; "#line" directives keep every message naming the whole
unit's file and line.

Table format (one directive per line, '#' starts a comment, members in the order they are
registered):

    module gale                        names js_gale_<Class>_<member>, unit jsb_gale_auto
    unit src/app/jsb_x_auto            the unit's own name and folder, from the tree's top (default:
                                       src/bindings/auto/jsb_<module>_auto); its messages name it
    namespace ge                       the script namespace object the classes go on (may be left
                                       out when every class is a "global" one)
    register js_gale_register_all      the module's registration entry (takes the global)
    include "engine/2d/Node.h"         a header the unit needs (repeatable)
    order Node Director Scheduler ...  the registration order, by script name (repeatable; the
                                       lists join). Every class of the module must have a place
                                       in it; a name that no table defines yet is passed over,
                                       so the module's full order can stand before each class
                                       family exists. Without any "order" line the classes
                                       register in the order the tables define them.
    finite float double                these floating kinds must be finite in the module's
                                       arguments: NaN and the infinities fail the conversion
                                       (seval_to_finite_<kind>), on the fast paths too
    rooted b2Body b2Joint ...          classes whose objects reach script rooted for as long as
                                       their native lives (native_ptr_to_rooted_seval): a
                                       result of one of them is wrapped so (repeatable)
    wrap b2Body jsb::box2d::bodyToSeval  results of this class are written by the hand-written
                                       bool FUNC(Class*, se::Value*) (declared in an include),
                                       for objects whose keeper the binding chooses

    class Node gale::Node              script name, then the engine class
      parent js_gale_Layer             the parent's globals prefix (its _prototype is read)
      global                           the class goes on the global object, not the namespace
      globals js_Name                  prefix of the class globals (_prototype, _class) and the
                                       finalizer (_finalize), in place of js_<module>_<Class>
      constructor default              default | named | none  ("named": the unit's table
                                       names a hand-written js_<m>_<Class>_constructor body)
      constructor default(2)           default constructor with these constructor arguments
      constructor named(SIG-PARAMS)    a generated js_<m>_<Class>_constructor over the engine
                                       constructor taking these parameters, without count test:
                                       a missing argument counts as a failed conversion
      constructor overload SIG | SIG   overloaded engine constructors: the count picks the form,
                                       a form whose arguments do not convert falls through, and
                                       no form gives "wrong number of arguments: %d";
                                       "... lines C/E" fixes that report's line and the entry's
      extendable                       registers `ctor` and makes the class extendable
      finalizer ref                    ref | nonref | named | none  ("named": the hand-written
                                       <globals prefix>_finalize, declared in an include). A
                                       class of a gale::Ref type must say "ref": its objects
                                       retain their native, and the unit does not compile
                                       otherwise (ScriptObjectRetainsNative)
      finalizer ref dropped=MEMBER     "ref" that first calls the native's MEMBER(): what the
                                       engine object must stop once no script reaches it
                                       (its script object collected, or the engine cleaned up)
      method NAME[=MEMBER] SIG [| SIG...]   instance method; several SIGs are overloads.
                                       The body is named after the engine member
                                       (js_<m>_<Class>_<MEMBER>), as are its log lines
      overload NAME[=MEMBER] SIG [| SIG...] the same, always in the overloaded form (a bad count
                                       or argument is reported as "wrong number of arguments: %d"
                                       alone), also with one SIG: an engine member whose other
                                       forms have no script form, or a const/non-const pair
      overload static NAME ...         a static in the overloaded form
      static NAME[=MEMBER] SIG [| SIG...]   static; "create..." returning the own class with
                                       one SIG is a one-form creator
                                       A one-SIG method or static may end in options:
                                         fewer VALUE   fewer arguments than the SIG requires give
                                                       the result VALUE (a C++ expression of the
                                                       result type) without reading any argument
                                                       or calling the member
                                         expecting N   the count its wrong-count message names
                                         check FUNC    (methods) a hand-written step after the
                                                       arguments converted and before the call:
                                                       bool FUNC(se::CallState&, const
                                                       jsb::ReportSite&, Native* cobj, const
                                                       ARG&...); false fails the call (FUNC
                                                       has reported why, from the site given)
                                       Any method or static line may end in:
                                         runs-script   the engine member may run script (node
                                                       events, listeners, scheduled functions,
                                                       frames): it gets no fast C function
                                       Scalar forms: every argument count of a method or static
                                       that only one SIG accepts, whose parameters are all numbers
                                       or enumerations and whose result is one of those, a bool
                                       or nothing, gets a direct entry and (unless runs-script)
                                       V8 fast C functions; see bindings/manual/jsb_fast_call.h.
                                       A count whose one SIG also takes structures (Vec2, Vec3,
                                       Vec4, Quaternion, Size, Rect, AffineTransform,
                                       Acceleration, Color3B, Color4B, Color4F, b2Vec2) among
                                       its numbers gets a direct form too, without fast C
                                       functions (reading a structure may run a getter)
                                       Any method, overload, static or singleton line may also end in
                                         lines N/V/C[/E] fixed report lines in place of the
                                                       unit's own: the missing-native test, the
                                                       conversion reports (one line, or one per
                                                       accepted count joined by ",", ascending,
                                                       or one per candidate joined by ";", in
                                                       the order the body tries them; "A+R"
                                                       gives the argument report A and the
                                                       result report R apart), the count test
                                                       and the entry (default C+3); "-" where a
                                                       report cannot happen
      singleton NAME[=MEMBER] [explicit] [first FUNC]   static singleton getter; "first": the
                                       hand-written void FUNC(Native*) runs when the call made
                                       the instance's script object (not when it found one)
      retire NAME[=MEMBER] SIG         static that may end the engine's instance (destroyInstance,
                                       setDelegate): when the engine's existingInstance() is no
                                       longer the one before the call, that instance's script
                                       object is cut loose (no native, unrooted, its reference
                                       given back), so later calls on it report a missing native
      property NAME TYPE FIELD [lines G/g/S/V/s]  a field read and written through an accessor;
                                       fixed lines: the getter's missing-native test and entry,
                                       the setter's missing-native test, conversion and entry.
                                       Hand-written steps, each a function declared in an include:
                                         get FUNC     the getter's result after the native test:
                                                      bool FUNC(se::CallState&, Native* cobj)
                                         assign FUNC  the setter's store after the conversion:
                                                      bool FUNC(se::CallState&, const
                                                      jsb::ReportSite&, Native* cobj, const T&);
                                                      false fails (FUNC has reported why)
      manual NAME BODY                 a hand-written body (declared in an include) in place

    table FILE                         splices the classes of another table file (a path relative
                                       to this one) in at this point: a large module keeps one
                                       file per class family, its order fixed by the module file

  Functions of the namespace object itself (no class), in the order they are defined:
    functions js_x_define_functions    names the generated `void NAME(se::Object* ns)` that defines
                                       every function row on the object it is given (its caller
                                       chooses the object and the moment); "register" may then be
                                       left out when the module has no class
    function NAME BODY SIG [options]   a function with exactly the SIG's count (no defaults, one
                                       form): count test, every conversion, then the call of the
                                       SIG's member with the arguments in order. Options:
                                         call "EXPR"   the call made instead: a C++ expression over
                                                       $0, $1 ... (the converted locals)
                                         check "EXPR"  a further argument test over $0, $1 ..., made
                                                       when every conversion succeeded; false is
                                                       reported as a failed conversion
                                         lines C/V/E   fixed report lines (count test, conversion
                                                       test, entry; "-" where there is none) in
                                                       place of the unit's own
    handwritten NAME BODY              a hand-written function defined in its place: BODY_entry
                                       is declared by an include and keeps its own reports
    reports detail                     count and conversion failures are reported as two engine-log
                                       lines, the site then "Invalid number of arguments" or "Error
                                       processing arguments" (default: the binding template's forms)
    guard "EXPR"                       a test made right before every function row's call, {member}
                                       and {body} standing for the row's member and body; false
                                       fails the call (the test reports its own failure)
    fastguard "EXPR"                   the guard's test without its report, for V8 fast C
                                       functions: a module with a guard gets fast C functions only
                                       when it gives this one too
    type CODE CPP READER ["PASS"] [number[=FROM]] [writer=WRITER]  a conversion of the module's
                                       own: CODE in a SIG reads into a CPP local with READER(value,
                                       &local) and is handed to a member as PASS ($ standing for the
                                       local; default: the local); "number": READER accepts any script
                                       number, and FROM(double) gives what READER gives for that
                                       number; WRITER(value, &out) makes a result or a callback
                                       argument of it (without one, results are dropped)
  A function row whose arguments are all numbers (the numeric built-in types and "number" types)
  has a fast entry: when script passes exactly its count of numbers, the entry converts them
  straight from V8 with the same readers and makes the call without the call state; any other
  call takes the ordinary path. Reports and results are the same either way. Such a row without
  a check, whose result is nothing or a number, also gets a V8 fast C function (one form for its
  count, one that always falls back for longer calls; see jsb_fast_call.h): optimised code calls
  it straight, and anything it cannot take (a failing guard) falls back to the entry, which
  reports. Like scalar methods, such a function cannot be called with `new`.

    SIG   = [MEMBER] "(" [TYPE [= DEFAULT] {"," TYPE [= DEFAULT]}] ")" ["->" TYPE]
            a candidate led by an engine member name calls that member instead of the line's
            (removeAllChildren () | removeAllChildrenWithCleanup (bool));
            trailing parameters with "= DEFAULT" may be left out by script (the engine's own
            default applies; DEFAULT is documentation and is not emitted), callbacks too
            ("callback<void(int)> = none")
    TYPE  = int | int8 | uint8 | int16 | uint16 | uint32 | long | ulong | ssize | longlong
          | float | double | bool | string | StringVector (an array of strings)
          | FloatVector (an array of numbers, std::vector<float>)
          | a gale value type (Vec2, Size, Rect, Color3B, Data, ValueMap, ...)
          | std_vector_Touch (an array of touch objects, std::vector<gale::Touch*>)
          | gale::Class* (engine object) | Vector<gale::Class*> | void
          | b2Vec2 | b2AABB | b2Manifold (Box2D values, plain script objects)
          | enum<gale::Enum> (an engine enumeration, crossing as its int32 number without a
            range check; enum<E, uint32> crosses as that integer type instead, and stays that
            number until it is handed to the member, so a check can refuse values outside E)
          | cstring (a string handed to the engine as const char*)
          | opaque<T> (a native type no script value converts to: as an argument it fails the
            call on every count that passes it, after the other arguments are converted; as a
            result it is dropped and the call succeeds with undefined)
          | kit<T> (a pointer to a structure an animation kit or the engine owns, handed to script
            as the snapshot that T_to_seval(const T*, se::Value*) writes, T without its namespace:
            results and callback arguments only; null gives null)
          | unwrapped<T> (a pointer to a type no script class wraps, such as a standard
            container: as an argument only undefined or null are accepted, as a null pointer;
            never a result)
          | out<T, S> (a location the engine writes through: the argument is converted and
            checked as T is, and the member gets the address of a local S of the body's own,
            whose value is dropped; "out<uint32, E> = null" lets script leave it out)
          | pending<gale::Class> (an engine class whose script class comes with a later module:
            as an argument only undefined or null are accepted, as a null pointer; as a result
            it gives null, and a callback hands it to script as null; the engine class may be
            only declared. When its script class exists, the table says gale::Class* instead)
          | callback<R(ARGS)> (a script function, R void, bool or int: a result that does
            not convert is reported and gives false or 0; "callback!root<...>" roots it for good;
            "callback!hold<...>" roots it for as long as the engine keeps any copy of the callable,
            without a receiver too (jsb::readHeldCallback);
            "callback!release<...>" has the receiver's script object keep it (as a plain callback)
            only until the engine drops its last copy, when the link is given back, so a replaced
            callback can be collected; there must be a receiver (jsb::readReleasingCallback); a
            node receiver holds it without a root, kept by its object while the node is shown;
            "callback!once<void(ARGS)>" roots it until it has been called once, on the engine
            thread, or until native code drops it, see jsb::OnceCallback)
          | length<N> (an int read as int does, handed to the engine clamped to the byte length
            of argument N, a string: 0 when negative, the length when larger)
          | count<N> (an integer beside array argument N that the engine takes as that array's
            element count: read as uint32 reads, or as INT reads with count<N, INT>, INT an
            integer type of the list above; a count larger than the array's length, or negative,
            fails the conversion. After its array it is checked as it is read; before its array
            (which must then be required) once every argument is converted. An array argument
            is a "type" of the module whose PASS is "$.data()", a std::vector handed on as a
            pointer to its first element)
"""
import json
import os
import re
import sys

INTEGER_TYPES = ("int", "int8", "uint8", "int16", "uint16", "uint32", "long", "ulong", "ssize",
                 "longlong")
SCALARS = {
    # token: (C++ type, reader, writer)
    "int": ("int32_t", "seval_to_int32", "int32_to_seval"),
    "int8": ("int8_t", "seval_to_int8", "int8_to_seval"),
    "uint8": ("uint8_t", "seval_to_uint8", "uint8_to_seval"),
    "int16": ("int16_t", "seval_to_int16", "int16_to_seval"),
    "uint16": ("uint16_t", "seval_to_uint16", "uint16_to_seval"),
    "uint32": ("uint32_t", "seval_to_uint32", "uint32_to_seval"),
    "long": ("int32_t", "seval_to_long", "long_to_seval"),
    "ulong": ("uint32_t", "seval_to_ulong", "ulong_to_seval"),
    "ssize": ("ssize_t", "seval_to_ssize", "ssize_to_seval"),
    "longlong": ("int64_t", "seval_to_longlong", "longlong_to_seval"),
    "float": ("float", "seval_to_float", "float_to_seval"),
    "double": ("double", "seval_to_double", "double_to_seval"),
    "bool": ("bool", "seval_to_boolean", "boolean_to_seval"),
    "string": ("std::string", "seval_to_std_string", "std_string_to_seval"),
    "StringVector": ("std::vector<std::string>", "seval_to_std_vector_string",
                     "std_vector_string_to_seval"),
    "FloatVector": ("std::vector<float>", "seval_to_std_vector_float", "std_vector_float_to_seval"),
    "ValueMap": ("gale::ValueMap", "seval_to_gevaluemap", "gevaluemap_to_seval"),
    "ValueMapIntKey": ("gale::ValueMapIntKey", "seval_to_gevaluemapintkey",
                       "gevaluemapintkey_to_seval"),
    "ValueVector": ("gale::ValueVector", "seval_to_gevaluevector", "gevaluevector_to_seval"),
    "Value": ("gale::Value", "seval_to_gevalue", "gevalue_to_seval"),
    "std_vector_Touch": ("std::vector<gale::Touch*>", "seval_to_std_vector_Touch",
                         "std_vector_Touch_to_seval"),
}

# Value types of other libraries, crossing as plain script objects: (C++ type, reader, writer).
PLAIN_VALUES = {
    "b2Vec2": ("b2Vec2", "seval_to_b2Vec2", "b2Vec2_to_seval"),
    "b2AABB": ("b2AABB", "seval_to_b2AABB", "b2AABB_to_seval"),
    "b2Manifold": ("b2Manifold", "seval_to_b2Manifold", "b2Manifold_to_seval"),
}


# The se::scalar rule of every number kind (bindings/jsbridge/v8/scalar_rules.h): the one
# definition of how the reader and the writer of that kind treat a number, shared by the
# conversions and by the scalar forms of generated methods.
SCALAR_RULES = {
    "int": "Int32", "int8": "Int8", "uint8": "Uint8", "int16": "Int16", "uint16": "Uint16",
    "uint32": "Uint32", "long": "Long", "ulong": "Ulong", "ssize": "Ssize",
    "longlong": "Longlong", "float": "Float", "double": "Double",
}


# The rules of the floating kinds a module's "finite" line names: NaN and the infinities are
# refused (seval_to_finite_<kind> and se::scalar::accepts).
FINITE_RULES = {"float": "FiniteFloat", "double": "FiniteDouble"}


# Structure results that V8 makes directly (jsb_conversions' <T>_to_v8), handed to script
# without a se::Object.
RECORD_RESULTS = {
    "Vec2", "Vec3", "Vec4", "Quaternion", "Size", "Rect", "AffineTransform", "Acceleration",
    "Color3B", "Color4B", "Color4F", "BlendFunc",
}


# Structure arguments a direct entry reads straight from V8 (v8_to_record in jsb_conversions, by
# the rule of their seval_to_ reader): plain objects of numbers.
RECORD_ARGUMENTS = {
    "Vec2", "Vec3", "Vec4", "Quaternion", "Size", "Rect", "AffineTransform", "Acceleration",
    "Color3B", "Color4B", "Color4F", "b2Vec2",
}


class TableError(Exception):
    pass


# Conversions a table defines with "type" lines: code -> (C++ type, reader, pass template,
# whether the reader takes a number).
CUSTOM_TYPES = {}
NUMERIC_SCALARS = ("int", "int8", "uint8", "int16", "uint16", "uint32", "long", "ulong", "ssize",
                   "longlong", "float", "double")


class Type:
    def __init__(self, text):
        self.text = text.strip()
        t = self.text
        self.kind = None
        self.root = False
        self.once = False
        self.hold = False
        self.pass_form = None
        self.numeric = False  # its reader accepts a script number (function rows' fast entry)
        self.release = False
        m = re.fullmatch(r"callback(!root|!once|!hold|!release)?<\s*(\w+)\s*\((.*)\)\s*>", t)
        if m:
            self.kind = "callback"
            self.root = m.group(1) == "!root"
            self.once = m.group(1) == "!once"
            self.hold = m.group(1) == "!hold"
            self.release = m.group(1) == "!release"
            self.cb_result = m.group(2)
            self.cb_params = [Type(p) for p in split_top(m.group(3))] if m.group(3).strip() else []
            if self.cb_result not in ("void", "bool", "int"):
                raise TableError(f"callback result must be void, bool or int: {t}")
            if self.once and self.cb_result != "void":
                raise TableError(f"a once callback returns nothing: {t}")
            self.cpp = "std::function<%s(%s)>" % (
                self.cb_result, ", ".join(p.cpp for p in self.cb_params))
        elif re.fullmatch(r"pending<\s*([\w:]+)\s*>", t):
            self.kind = "pending"
            self.pointee = re.fullmatch(r"pending<\s*([\w:]+)\s*>", t).group(1)
            self.cpp = self.pointee + "*"
        elif re.fullmatch(r"kit<\s*([\w:]+)\s*>", t):
            self.kind = "kit"
            self.pointee = re.fullmatch(r"kit<\s*([\w:]+)\s*>", t).group(1)
            self.cpp = self.pointee + "*"
        elif re.fullmatch(r"length<\s*(\d+)\s*>", t):
            self.kind = "length"
            self.ref = int(re.fullmatch(r"length<\s*(\d+)\s*>", t).group(1))
            self.cpp = "int32_t"
        elif re.fullmatch(r"count<\s*(\d+)\s*(?:,\s*(\w+)\s*)?>", t):
            m = re.fullmatch(r"count<\s*(\d+)\s*(?:,\s*(\w+)\s*)?>", t)
            self.kind = "count"
            self.ref = int(m.group(1))
            self.integer = m.group(2) or "uint32"
            if self.integer not in INTEGER_TYPES:
                raise TableError(f"a count is an integer type: {t}")
            self.cpp = SCALARS[self.integer][0]
            self.after_array = True  # set by the signature: checked as read, or after the reads
        elif re.fullmatch(r"opaque<\s*(.+?)\s*>", t):
            self.kind = "opaque"
            self.cpp = re.fullmatch(r"opaque<\s*(.+?)\s*>", t).group(1)
        elif re.fullmatch(r"enum<\s*([\w:]+)\s*(?:,\s*(\w+)\s*)?>", t):
            m = re.fullmatch(r"enum<\s*([\w:]+)\s*(?:,\s*(\w+)\s*)?>", t)
            self.kind = "enum"
            self.cpp = m.group(1)
            # The number the enumeration crosses as: int32 unless named.
            self.number = m.group(2)
            if self.number not in (None, "int", "int8", "uint32", "uint8", "int16", "uint16"):
                raise TableError(f"an enumeration crosses as an integer type: {t}")
        elif re.fullmatch(r"out<(.+)>", t):
            # A location the engine writes through: the script argument is converted and checked
            # with the first type's reader, and the member gets the address of a local of the
            # second type instead (its value is dropped).
            parts = split_top(re.fullmatch(r"out<(.+)>", t).group(1))
            if len(parts) != 2:
                raise TableError(f"out<> takes the argument's type and the slot's type: {t}")
            self.kind = "out"
            self.checked = Type(parts[0])
            if self.checked.kind in ("out", "callback", "opaque", "count", "length"):
                raise TableError(f"out<> checks with a plain reader: {t}")
            self.slot = parts[1]
            self.cpp = self.checked.cpp
        elif re.fullmatch(r"unwrapped<(.+)>", t):
            self.kind = "unwrapped"
            self.pointee = re.fullmatch(r"unwrapped<(.+)>", t).group(1).strip()
            self.cpp = self.pointee + "*"
        elif t == "cstring":
            self.kind = "cstring"
            self.cpp = "std::string"
        elif t == "void":
            self.kind = "void"
            self.cpp = "void"
        elif t.endswith("*"):
            self.kind = "pointer"
            self.pointee = t[:-1].strip()
            self.cpp = t
        elif t.startswith("Vector<") and t.endswith("*>"):
            self.kind = "vector"
            self.pointee = t[len("Vector<"):-2].strip()
            self.cpp = "gale::Vector<%s*>" % self.pointee
        elif t in CUSTOM_TYPES:
            self.kind = "value"
            self.cpp, self.reader, self.pass_form, self.numeric, self.writer = CUSTOM_TYPES[t]
        elif t in SCALARS:
            self.kind = "value"
            self.cpp, self.reader, self.writer = SCALARS[t]
            self.numeric = t in NUMERIC_SCALARS
        elif t in PLAIN_VALUES:
            self.kind = "value"
            self.cpp, self.reader, self.writer = PLAIN_VALUES[t]
        elif re.fullmatch(r"[A-Za-z_]\w*", t):
            self.kind = "value"
            self.cpp = "gale::" + t
            self.reader, self.writer = "seval_to_" + t, t + "_to_seval"
        else:
            raise TableError(f"unknown type: {t}")

    # How each kind of type is read from and written to script; "value" types name their own.
    READERS = {
        "pointer": "seval_to_native_ptr({src}, &{dst})",
        "vector": "seval_to_Vector({src}, &{dst})",
        "pending": "jsb::seval_to_pending_ptr({src}, &{dst})",
        "cstring": "seval_to_std_string({src}, &{dst})",
        "length": "seval_to_int32({src}, &{dst})",
        "unwrapped": "jsb::seval_to_unwrapped_ptr({src}, &{dst})",
    }
    WRITERS = {
        "vector": "Vector_to_seval({src}, &{dst})",
        "pending": "jsb::pending_ptr_to_seval({src}, &{dst})",
    }
    # Classes whose objects script receives rooted for as long as their native lives (the
    # module's "rooted" line); set by the generator before it writes.
    rooted_classes = set()
    # Classes whose results a hand-written function writes (the module's "wrap" lines).
    wrapped_classes = {}
    # Floating kinds whose numbers must be finite in this module (its "finite" line).
    finite_kinds = set()

    def finite(self):
        return self.kind == "value" and self.text in self.finite_kinds

    def read(self, src, dst):
        if self.finite():
            return f"seval_to_finite_{self.text}({src}, &{dst})"
        if self.kind == "value":
            return f"{self.reader}({src}, &{dst})"
        if self.kind == "enum":
            if self.number is None:
                return f"jsb::seval_to_enum({src}, &{dst})"
            # Read as the number; it becomes the enumeration only when handed to the member.
            _, reader, _ = SCALARS[self.number]
            return f"{reader}({src}, &{dst})"
        if self.kind == "count":
            read = f"{SCALARS[self.integer][1]}({src}, &{dst})"
            if not self.after_array:
                return read  # Generator.count_checks adds the bound once the array is read
            return f"({read} && jsb::countFits({dst}, arg{self.ref}.size()))"
        if self.kind == "out":
            return self.checked.read(src, dst)
        if self.kind in self.READERS:
            return self.READERS[self.kind].format(src=src, dst=dst)
        raise TableError(f"type {self.text} cannot be read from script")

    def write(self, src, dst):
        if self.kind == "value":
            return f"{self.writer}({src}, &{dst})" if self.writer else None
        if self.kind == "enum":
            if self.number is None:
                return f"jsb::enum_to_seval({src}, &{dst})"
            number, _, writer = SCALARS[self.number]
            return f"{writer}(static_cast<{number}>({src}), &{dst})"
        if self.kind == "pointer":
            pointee = self.pointee.rstrip("*").replace("const ", "")
            if pointee in self.wrapped_classes:
                return f"{self.wrapped_classes[pointee]}({src}, &{dst})"
            if pointee in self.rooted_classes:
                return f"native_ptr_to_rooted_seval<{pointee}>({src}, &{dst})"
            return f"native_ptr_to_seval<{pointee}>({src}, &{dst})"
        if self.kind == "kit":
            return f"{self.pointee.split('::')[-1]}_to_seval({src}, &{dst})"
        if self.kind in self.WRITERS:
            return self.WRITERS[self.kind].format(src=src, dst=dst)
        return None

    def number_rule(self):
        """The se::scalar rule of a number or enumeration type; None for any other type."""
        if self.finite():
            return "se::scalar::" + FINITE_RULES[self.text]
        if self.kind == "value" and self.text in SCALAR_RULES:
            return "se::scalar::" + SCALAR_RULES[self.text]
        if self.kind == "enum":
            # Read and written as the number it crosses as.
            return f"se::scalar::Enum<{self.cpp}, se::scalar::{SCALAR_RULES[self.number or 'int']}>"
        return None

    def is_record(self):
        """A structure argument a direct entry reads with v8_to_record."""
        return self.kind == "value" and self.text in RECORD_ARGUMENTS and \
            self.text not in CUSTOM_TYPES and self.reader == "seval_to_" + self.text

    def result_rule(self):
        """The rule of a scalar-form result (a number, an enumeration or a bool); None else."""
        if self.kind == "value" and self.text == "bool":
            return "se::scalar::Boolean"
        return self.number_rule()

    def write_result(self, src):
        """The writer of a body's result: into the call state (a record made by V8 directly,
        or the se::Value rval); None when the type has no writer."""
        if self.kind == "value" and self.text in RECORD_RESULTS:
            return f"s.setResult({self.text}_to_v8({src}))"
        return self.write(src, "s.rval()")

    def pass_arg(self, name):
        """The expression that hands the converted argument `name` to the engine member."""
        if self.kind == "cstring":
            return f"{name}.c_str()"
        if self.kind == "length":
            return f"jsb::clampedLength(arg{self.ref}, {name})"
        if self.kind == "out":
            return f"&{name}_slot"
        if self.kind == "enum" and self.number is not None:
            return f"static_cast<{self.cpp}>({name})"
        if self.pass_form:
            return self.pass_form.replace("$", name)
        return name

    def local(self, name):
        if self.kind == "out":
            slot = f"{self.slot} {name}_slot{{}};"
            return f"{self.checked.local(name)} {slot} (void){name};"
        if self.kind == "enum" and self.number is not None:
            return f"{SCALARS[self.number][0]} {name}{{}};"
        if self.kind == "opaque":
            return f"// {self.cpp} {name}: no script value converts to it"
        if self.kind in ("pointer", "pending", "kit", "unwrapped"):
            return f"{self.cpp} {name} = nullptr;"
        if self.kind == "callback":
            return f"{self.cpp} {name};"
        return f"{self.cpp} {name}{{}};"


def split_top(text, sep=","):
    """Splits at `sep` outside <> and (); the arrow "->" is not a bracket."""
    parts, depth, cur, prev = [], 0, "", ""
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)" and not (ch == ">" and prev == "-"):
            depth -= 1
        prev = ch
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


class Signature:
    def __init__(self, text):
        m = re.fullmatch(r"([\w:]+)?\s*\((.*)\)\s*(?:->\s*(.+))?", text.strip())
        if not m:
            raise TableError(f"bad signature: {text}")
        self.member = m.group(1)  # engine member of this candidate; None: the line's member
        self.params = []
        self.required = 0
        for p in split_top(m.group(2)):
            # A callback's default stands after its closing ">" (its own text may hold "=").
            defaulted = re.fullmatch(r"(callback[^=]*>)\s*=.*", p) if p.startswith("callback") \
                else (re.fullmatch(r"([^=]*)=.*", p) if "=" in p else None)
            if defaulted:
                self.params.append(Type(defaulted.group(1)))
            else:
                if len(self.params) != self.required:
                    raise TableError(f"a parameter without default follows a default: {text}")
                self.params.append(Type(p))
                self.required += 1
        self.result = Type(m.group(3)) if m.group(3) else Type("void")
        for i, p in enumerate(self.params):
            if p.kind == "count":
                if not (p.ref < len(self.params) and p.ref != i and
                        self.params[p.ref].pass_form == "$.data()"):
                    raise TableError(f"count<{p.ref}> must name an array argument: {text}")
                p.after_array = p.ref < i
                if not p.after_array and p.ref >= self.required:
                    raise TableError(f"count<{p.ref}> before an optional array: {text}")
            if p.kind == "length" and not (p.ref < i and self.params[p.ref].kind in ("cstring", "value")
                                           and self.params[p.ref].cpp == "std::string"):
                raise TableError(f"length<{p.ref}> must follow the string argument it bounds: {text}")

    def counts(self):
        return list(range(self.required, len(self.params) + 1))


class Member:
    def __init__(self, kind, name, member, sigs, extra=None):
        self.kind, self.name, self.member, self.sigs, self.extra = kind, name, member, sigs, extra or {}
        self.overloaded = len(sigs) > 1
        self.fewer = None      # result of calls with fewer arguments than the SIG requires
        self.expecting = None  # the count the wrong-count message names
        self.check = None      # hand-written step between the conversions and the call
        self.lines = None      # fixed report lines (parse_member_lines), else the unit's own
        self.runs_script = False  # the member may run script: no fast C functions

    def direct_forms(self):
        """(count, SIG) of every argument count that one SIG alone accepts with number,
        enumeration or structure (RECORD_ARGUMENTS) parameters and a number, enumeration, bool
        or no result: the forms of the direct entry. Members with a hand-written check or a
        retiring call have steps of their own: they keep the generic body alone."""
        if self.kind not in ("method", "static") or self.check or self.extra.get("retire"):
            return []
        by_count = {}
        for sig in self.sigs:
            for count in sig.counts():
                by_count.setdefault(count, []).append(sig)
        forms = []
        for count, sigs in sorted(by_count.items()):
            if len(sigs) != 1:
                continue
            sig = sigs[0]
            if all(p.number_rule() or p.is_record() for p in sig.params[:count]) and \
                    (sig.result.kind == "void" or sig.result.result_rule()) and count <= 32:
                forms.append((count, sig))
        return forms

    def scalar_forms(self):
        """The direct forms whose parameters are all numbers or enumerations: they also get V8
        fast C functions."""
        return [(count, sig) for count, sig in self.direct_forms()
                if all(p.number_rule() for p in sig.params[:count])]


MEMBER_OPTIONS = re.compile(r"\s+(fewer|expecting|call|check|lines)\s+(\"[^\"]*\"|\S+)\s*$")
FUNCTION_OPTIONS = ("call", "check", "lines")
MEMBER_FLAGS = re.compile(r"\s+(runs-script)\s*$")


def split_member_options(text):
    """Takes the trailing "fewer VALUE", "expecting N", "check FUNC" and "runs-script" options
    off a member    line."""
    options = {}
    while True:
        m = MEMBER_OPTIONS.search(text) or MEMBER_FLAGS.search(text)
        if not m:
            return text, options
        if m.group(1) in options:
            raise TableError(f"option '{m.group(1)}' given twice")
        options[m.group(1)] = m.group(2) if m.re is MEMBER_OPTIONS else True
        text = text[:m.start()]


PROPERTY_HOOKS = re.compile(r"\s+(get|assign)\s+([A-Za-z_][\w:]*)\s*$")


def split_property_hooks(text):
    """Takes the trailing "get FUNC" and "assign FUNC" options off a property line."""
    hooks = {}
    while True:
        m = PROPERTY_HOOKS.search(text)
        if not m:
            return text, hooks
        if m.group(1) in hooks:
            raise TableError(f"option '{m.group(1)}' given twice")
        hooks[m.group(1)] = m.group(2)
        text = text[:m.start()]


def parse_constructor_lines(text, cls):
    """The "lines C/E" option of an overloaded constructor: the count report's line (also for
    arguments that do not convert) and the entry's; None without the option."""
    if text is None:
        return None
    parts = text.split("/")
    if len(parts) != 2 or not all(p.isdigit() for p in parts):
        raise TableError(f"constructor lines are C/E: {cls.name}")
    return {"native": None, "convert": {}, "result": {}, "candidates": None,
            "count": int(parts[0]), "entry": int(parts[1])}


def parse_member_lines(text, member):
    """The "lines N/V/C[/E]" option of a member: {"native", "convert" (count -> line), "count",
    "entry"}, each None where the table gives "-"; None without the option."""
    if text is None:
        return None
    parts = text.split("/")
    if len(parts) not in (3, 4):
        raise TableError(f"lines are N/V/C or N/V/C/E: {member.name}")

    def number(p):
        if p == "-":
            return None
        if not p.isdigit():
            raise TableError(f"bad line '{p}': {member.name}")
        return int(p)

    counts = sorted({c for sig in member.sigs for c in sig.counts()}) if member.sigs else [0]

    def pair(p):
        # "A+R": the argument report's line, then the result report's; one number serves both.
        arg, plus, res = p.partition("+")
        return number(arg), (number(res) if plus else number(arg))

    candidates = None
    if ";" in parts[1]:
        # One entry per candidate, in the order the body tries them (each SIG, its counts
        # ascending).
        candidates = [pair(p) for p in parts[1].split(";")]
        if len(candidates) != sum(len(sig.counts()) for sig in member.sigs):
            raise TableError(f"lines: one conversion entry per candidate: {member.name}")
        firsts = {}
        for (arg, res), count in zip(candidates, [c for sig in member.sigs for c in sig.counts()]):
            firsts.setdefault(count, (arg, res))
        convert = {c: firsts[c][0] for c in counts}
        result = {c: firsts[c][1] for c in counts}
    else:
        items = [pair(p) for p in parts[1].split(",")]
        if len(items) == 1:
            items = items * len(counts)
        elif len(items) != len(counts):
            raise TableError(f"lines: one conversion line, or one per count {counts}: {member.name}")
        convert = {c: item[0] for c, item in zip(counts, items)}
        result = {c: item[1] for c, item in zip(counts, items)}
    count = number(parts[2])
    entry = number(parts[3]) if len(parts) == 4 else (count + 3 if count is not None else None)
    if entry is None:
        raise TableError(f"lines: the entry needs its line: {member.name}")
    return {"native": number(parts[0]), "convert": convert, "result": result,
            "candidates": candidates, "count": count, "entry": entry}


class ClassDef:
    def __init__(self, script_name, native):
        self.script_name, self.native = script_name, native
        self.parent = None
        self.constructor = "none"
        self.ctor_args = ""
        self.ctor_sigs = []
        self.ctor_lines = None  # fixed report lines of an overloaded constructor
        self.extendable = False
        self.on_global = False
        self.globals_prefix = None
        self.finalizer = "none"
        self.dropped = None  # member a "ref" finalizer calls before the release
        self.members = []


def parse(path, module=None, depth=0):
    if module is None:
        module = {"includes": [], "classes": [], "tables": [path], "order": [], "rooted": [],
                  "wrap": {}, "finite": [], "functions": [], "reports": "template", "guard": None,
                  "fastguard": None}
    if depth > 8:
        raise SystemExit(f"{path}: tables nested too deeply")
    cls = None
    for lineno, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].rstrip() if not raw.lstrip().startswith("include") else raw.rstrip()
        if not line.strip():
            continue
        try:
            word, _, rest = line.strip().partition(" ")
            rest = rest.strip()
            if word in ("module", "namespace", "register", "unit"):
                module[word] = rest
            elif word == "include":
                module["includes"].append(rest.split("#", 1)[0].strip())
            elif word == "order":
                module["order"].extend(rest.split())
            elif word == "rooted":
                module["rooted"].extend(rest.split())
            elif word == "wrap":
                parts = rest.split()
                if len(parts) != 2:
                    raise TableError("'wrap' takes a class and the function writing its results")
                module["wrap"][parts[0]] = parts[1]
            elif word == "finite":
                kinds = rest.split()
                if not kinds or any(k not in FINITE_RULES for k in kinds):
                    raise TableError(f"'finite' names floating kinds ({', '.join(FINITE_RULES)})")
                module["finite"].extend(kinds)
            elif word == "table":
                part = os.path.join(os.path.dirname(path), rest)
                module["tables"].append(part)
                parse(part, module, depth + 1)
                cls = None
            elif word in ("function", "handwritten", "functions", "reports", "guard", "fastguard",
                          "type"):
                parse_function_directive(module, word, rest)
                cls = None
            elif word == "class":
                script_name, native = rest.split()
                cls = ClassDef(script_name, native)
                module["classes"].append(cls)
            elif cls is None:
                raise TableError(f"'{word}' outside a class")
            elif word == "parent":
                cls.parent = rest
            elif word == "constructor":
                if rest.startswith("overload "):
                    cls.constructor = "overload"
                    sigs, options = split_member_options(rest[len("overload "):])
                    if set(options) - {"lines"}:
                        raise TableError(f"a constructor takes only lines: {rest}")
                    cls.ctor_sigs = [Signature(sig) for sig in split_sigs(sigs)]
                    cls.ctor_lines = parse_constructor_lines(options.get("lines"), cls)
                    continue
                m = re.fullmatch(r"(default|named|none)(?:\((.*)\))?", rest)
                if not m:
                    raise TableError(f"bad constructor: {rest}")
                cls.constructor, cls.ctor_args = m.group(1), m.group(2) or ""
            elif word == "extendable":
                cls.extendable = True
            elif word == "global":
                cls.on_global = True
            elif word == "globals":
                if not re.fullmatch(r"js_\w+", rest):
                    raise TableError(f"bad globals prefix: {rest}")
                cls.globals_prefix = rest
            elif word == "finalizer":
                m = re.fullmatch(r"ref\s+dropped=(\w+)", rest)
                if m:
                    rest, cls.dropped = "ref", m.group(1)
                if rest not in ("ref", "nonref", "named", "none"):
                    raise TableError(f"bad finalizer: {rest}")
                cls.finalizer = rest
            elif word in ("method", "overload", "static"):
                if word == "overload" and rest.startswith("static "):
                    # "overload static": a static in the overloaded form
                    word, rest, forced = "static", rest[len("static "):].strip(), True
                else:
                    forced = word == "overload"
                head, _, sigs = rest.partition(" ")
                name, _, member = head.partition("=")
                sigs, options = split_member_options(sigs)
                if "call" in options:
                    raise TableError(f"'call' is an option of function rows: {name}")
                lines = options.pop("lines", None)
                sig_list = [Signature(s) for s in split_sigs(sigs)]
                if any(sig.member for sig in sig_list) and len(sig_list) == 1 and word != "overload":
                    raise TableError(f"a candidate's own member needs an overloaded line: {name}")
                entry = Member("method" if word == "overload" else word, name, member or name,
                               sig_list)
                entry.overloaded = entry.overloaded or forced
                entry.runs_script = bool(options.pop("runs-script", False))
                if options and entry.overloaded:
                    raise TableError(f"options need a one-form line: {name}")
                if "fewer" in options:
                    if sig_list[0].result.kind == "void" or sig_list[0].required == 0:
                        raise TableError(f"'fewer' needs a result and required arguments: {name}")
                    entry.fewer = options["fewer"]
                if "expecting" in options:
                    if not options["expecting"].isdigit():
                        raise TableError(f"bad expected count: {options['expecting']}")
                    entry.expecting = int(options["expecting"])
                if "check" in options:
                    if word == "static":
                        raise TableError(f"'check' needs a method: {name}")
                    if not re.fullmatch(r"[A-Za-z_][\w:]*", options["check"]):
                        raise TableError(f"bad check function: {options['check']}")
                    entry.check = options["check"]
                entry.lines = parse_member_lines(lines, entry)
                cls.members.append(entry)
            elif word == "retire":
                head, _, sigs = rest.partition(" ")
                name, _, member = head.partition("=")
                sig_list = [Signature(s) for s in split_sigs(sigs)]
                if len(sig_list) != 1:
                    raise TableError(f"a retiring static has one form: {name}")
                cls.members.append(Member("static", name, member or name, sig_list,
                                          {"retire": True}))
            elif word == "singleton":
                rest, options = split_member_options(rest)
                parts = rest.split()
                name, _, member = parts[0].partition("=")
                first = None
                if "first" in parts[1:]:
                    at = parts.index("first")
                    if at + 1 >= len(parts) or not re.fullmatch(r"[A-Za-z_][\w:]*", parts[at + 1]):
                        raise TableError(f"'first' needs a function name: {name}")
                    first = parts[at + 1]
                entry = Member("singleton", name, member or name, [],
                               {"explicit": "explicit" in parts[1:], "first": first})
                entry.lines = parse_member_lines(options.pop("lines", None), entry)
                cls.members.append(entry)
            elif word == "property":
                rest, options = split_member_options(rest)
                rest, hooks = split_property_hooks(rest)
                name, ptype, field = rest.split()
                entry = Member("property", name, field, [], {"type": Type(ptype), **hooks})
                if "lines" in options:
                    parts = options["lines"].split("/")
                    if len(parts) != 5 or not all(p.isdigit() for p in parts):
                        raise TableError(f"property lines are five numbers G/g/S/V/s: {name}")
                    entry.lines = dict(zip(("get_native", "get_entry", "set_native", "set_convert",
                                            "set_entry"), map(int, parts)))
                cls.members.append(entry)
            elif word == "manual":
                name, body = rest.split()
                cls.members.append(Member("manual", name, body, []))
            else:
                raise TableError(f"unknown directive '{word}'")
        except (TableError, ValueError) as e:
            raise SystemExit(f"{path}:{lineno}: {e}")
    if depth == 0:
        needed = ("module", "register") if module["classes"] or not module["functions"] else ("module",)
        for key in needed:
            if key not in module:
                raise SystemExit(f"{path}: missing '{key}'")
        if module["functions"] and "function_list" not in module:
            raise SystemExit(f"{path}: function rows need a 'functions' line")
        if "namespace" not in module and not all(c.on_global for c in module["classes"]):
            raise SystemExit(f"{path}: missing 'namespace'")
        module.setdefault("namespace", "")
        unit = module.get("unit", f"src/bindings/auto/jsb_{module['module']}_auto")
        if not re.fullmatch(r"src/[\w/]*\w", unit):
            raise SystemExit(f"{path}: the unit must be a path under src/: {unit}")
        module["unit"] = unit
        place_in_order(path, module)
    return module


def unquote(text):
    text = text.strip()
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return text[1:-1]
    return text


class FunctionRow:
    """A function of the namespace object: generated from its SIG, or hand-written."""

    def __init__(self, name, body, sig=None, options=None):
        self.name, self.body, self.sig = name, body, sig
        options = options or {}
        self.call = unquote(options["call"]) if "call" in options else None
        self.check = unquote(options["check"]) if "check" in options else None
        self.fast = None  # (table, entries) of its V8 fast C functions, set when written
        self.lines = None
        if "lines" in options:
            parts = options["lines"].split("/")
            if len(parts) != 3 or not all(p == "-" or p.isdigit() for p in parts):
                raise TableError(f"lines need three numbers or '-' as C/V/E: {options['lines']}")
            self.lines = [None if p == "-" else int(p) for p in parts]
            if self.lines[2] is None:
                raise TableError(f"the entry needs its line: {name}")


def parse_function_directive(module, word, rest):
    if word == "functions":
        if not re.fullmatch(r"[A-Za-z_]\w*", rest):
            raise TableError(f"bad function list name: {rest}")
        module["function_list"] = rest
    elif word == "reports":
        if rest not in ("template", "detail"):
            raise TableError(f"bad report form: {rest}")
        module["reports"] = rest
    elif word == "guard":
        module["guard"] = unquote(rest)
    elif word == "fastguard":
        module["fastguard"] = unquote(rest)
    elif word == "type":
        m = re.fullmatch(r"(\w+)\s+(\S+)\s+(\S+)(?:\s+(\"[^\"]*\"))?(?:\s+number(?:=([\w:]+))?)?"
                         r"(?:\s+writer=([\w:]+))?", rest)
        if not m:
            raise TableError(f"bad type line: {rest}")
        if m.group(1) in SCALARS:
            raise TableError(f"type {m.group(1)} is built in")
        numeric = re.search(r"\snumber(=|$|\s)", rest) is not None
        CUSTOM_TYPES[m.group(1)] = (m.group(2), m.group(3), unquote(m.group(4)) if m.group(4) else None,
                                    m.group(5) or numeric, m.group(6))
    elif word == "handwritten":
        name, body = rest.split()
        module["functions"].append(FunctionRow(name, body))
    else:
        name, body, sig_text = (rest.split(None, 2) + ["", ""])[:3]
        sig_text, options = split_member_options(sig_text)
        for o in options:
            if o not in FUNCTION_OPTIONS:
                raise TableError(f"'{o}' is not an option of function rows: {name}")
        sigs = split_sigs(sig_text)
        if len(sigs) != 1:
            raise TableError(f"a function row has one form: {name}")
        sig = Signature(sigs[0])
        if sig.required != len(sig.params):
            raise TableError(f"a function row has no defaults: {name}")
        if not sig.member and "call" not in options:
            raise TableError(f"a function row names its member or its call: {name}")
        if any(p.kind == "callback" for p in sig.params):
            raise TableError(f"function rows take no callbacks: {name}")
        row = FunctionRow(name, body, sig, options)
        if row.lines and (row.lines[0] is None or (sig.params and row.lines[1] is None)):
            raise TableError(f"lines: a count test needs its line, conversions theirs: {name}")
        module["functions"].append(row)
    names = [f.name for f in module["functions"]]
    if len(set(names)) != len(names):
        raise TableError(f"function {names[-1]} is defined twice")


def place_in_order(path, module):
    """Puts the classes into the registration order of the "order" lines, checking that every
    class has one place and that each class's parent registers before it."""
    classes = module["classes"]
    names = [c.script_name for c in classes]
    for name in set(names):
        if names.count(name) > 1:
            raise SystemExit(f"{path}: class {name} is defined twice")
    if module["order"]:
        order = module["order"]
        for name in set(order):
            if order.count(name) > 1:
                raise SystemExit(f"{path}: {name} appears twice in the registration order")
        for name in names:
            if name not in order:
                raise SystemExit(f"{path}: class {name} has no place in the registration order")
        by_name = {c.script_name: c for c in classes}
        module["classes"] = [by_name[n] for n in order if n in by_name]
    seen = set()
    for c in module["classes"]:
        short = c.native.split("::")[-1]
        parent = c.parent
        if parent and parent.startswith("js_" + module["module"] + "_"):
            known = {x.native.split("::")[-1] for x in classes}
            parent_short = parent[len("js_" + module["module"] + "_"):]
            if parent_short in known and parent_short not in seen:
                raise SystemExit(f"{path}: class {c.script_name} registers before its parent")
        seen.add(short)


def split_sigs(text):
    return split_top(text, "|")


class Writer:
    """Collects C++ lines; the line number of the next line is known, so each report site
    can name its own line."""

    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        for line in text.split("\n"):
            self.lines.append(line)

    def text(self):
        return "\n".join(self.lines) + "\n"


class Generator:
    def __init__(self, module):
        self.m = module
        self.prefix = "js_" + module["module"]
        self.unit_path = module["unit"]
        self.unit = os.path.basename(self.unit_path)
        self.out = Writer()
        self.manifest = []
        self.callbacks = []
        self.release_checks = []  # classes without the releasing finalizer, checked at the end
        Type.rooted_classes = set(module.get("rooted", []))
        Type.wrapped_classes = dict(module.get("wrap", {}))
        Type.finite_kinds = set(module.get("finite", []))

    def fn(self, cls, name):
        return f"{self.prefix}_{cls.native.split('::')[-1]}_{name}"

    def globals_base(self, cls):
        return cls.globals_prefix or f"{self.prefix}_{cls.native.split('::')[-1]}"

    def globals(self, cls):
        base = self.globals_base(cls)
        return base + "_prototype", base + "_class"

    # ---- report sites ---------------------------------------------------------------------
    # A member's reports name the line of their own site in the unit, or the fixed line its
    # table row gives (self.member_lines, set while the member is written).

    def site(self, kind, count=None):
        lines = getattr(self, "member_lines", None)
        if not lines:
            return "__LINE__"
        if kind in ("convert", "result"):
            candidate = getattr(self, "candidate", None)
            if lines.get("candidates") and candidate is not None:
                line = lines["candidates"][candidate][0 if kind == "convert" else 1]
            else:
                table = lines.get(kind) if kind == "result" else None
                line = (table if table is not None else lines["convert"]).get(count)
        else:
            line = lines.get(kind)
        return "__LINE__" if line is None else str(line)

    MACROS = {" : Invalid Native Object": "JSB_REPORT_INVALID_NATIVE",
              " : Error processing arguments": "JSB_REPORT_BAD_ARGUMENTS",
              " : Error processing new value": "JSB_REPORT_BAD_NEW_VALUE"}

    def report_at(self, kind, count, body, what):
        line = self.site(kind, count)
        if line == "__LINE__":
            return f'{self.MACROS[what]}("{body}")'
        return f'::jsb::reportFunction(SE_SOURCE_PATH, {line}, "{body}", "{what}")'

    def r_native(self, body):
        return self.report_at("native", None, body, " : Invalid Native Object")

    def r_args(self, body, count):
        return self.report_at("convert", count, body, " : Error processing arguments")

    def r_result(self, body, count):
        """A result that did not convert: the conversion report at the result's own line."""
        return self.report_at("result", count, body, " : Error processing arguments")

    def r_count(self, expected):
        """The wrong-count report; `expected` None gives the overloaded form (no count named)."""
        line = self.site("count")
        if line == "__LINE__":
            return ("JSB_REPORT_WRONG_COUNT_OVERLOAD(argc)" if expected is None
                    else f"JSB_REPORT_WRONG_COUNT(argc, {expected})")
        if expected is None:
            return ('::se::logError("E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: '
                    f'%d\\n", {line}, SE_SOURCE_PATH, {line}, static_cast<int>(argc))')
        return ('::se::logError("E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, '
                f'was expecting %d\\n", {line}, SE_SOURCE_PATH, {line}, static_cast<int>(argc), '
                f'{expected})')

    # ---- bodies -------------------------------------------------------------------------

    def emit_call(self, cls, member, sig, count, target, body, indent):
        w = self.out
        pad = " " * indent
        args = [sig.params[i].pass_arg(f"arg{i}") for i in range(count)]
        call = f"{target}{sig.member or member.member}({', '.join(args)})"
        retire = member.extra.get("retire")
        if retire:
            w(f"{pad}auto* retiring = {cls.native}::existingInstance();")
        if sig.result.kind == "void":
            w(f"{pad}{call};")
        else:
            w(f"{pad}auto result = {call};")
        if retire:
            w(f"{pad}jsb::cutLooseRetiredInstance(retiring, {cls.native}::existingInstance());")
        if sig.result.kind != "void":
            writer = sig.result.write_result("result")
            if writer:
                w(f"{pad}if (!{writer}) {{")
                w(f"{pad}  {self.r_result(body, count)};")
                w(f"{pad}  return false;")
                w(f"{pad}}}")
            else:
                w(f"{pad}(void)result;")
        w(f"{pad}return true;")

    def emit_reads(self, cls, member, sig, count, body, indent, all_run):
        """Converts the first `count` arguments. all_run: every conversion runs and a failure
        is reported once (plain form); else the first failure abandons the candidate.
        Returns whether the member can be called: an opaque argument never converts, so with one
        the body ends here (after converting the others, in the plain form)."""
        w = self.out
        pad = " " * indent
        opaque = [i for i in range(count) if sig.params[i].kind == "opaque"]
        if opaque and not all_run:
            # The candidate is abandoned at its first opaque argument.
            for i in range(opaque[0]):
                w(f"{pad}{sig.params[i].local(f'arg{i}')}")
                w(f"{pad}if (!{sig.params[i].read(f'args[{i}]', f'arg{i}')}) break;")
            w(f"{pad}break;  // {sig.params[opaque[0]].cpp}: no script value converts to it")
            return False
        if opaque:
            for i in range(count):
                t = sig.params[i]
                if t.kind == "opaque":
                    w(f"{pad}{t.local(f'arg{i}')}")
                elif t.kind == "callback":
                    raise TableError(f"a callback next to an opaque argument: {body}")
                else:
                    w(f"{pad}{t.local(f'arg{i}')}")
                    w(f"{pad}{t.read(f'args[{i}]', f'arg{i}')};")
            w(f"{pad}{self.r_args(body, count)};")
            w(f"{pad}return false;")
            return False
        for i in range(count):
            t = sig.params[i]
            w(f"{pad}{t.local(f'arg{i}')}")
        if all_run:
            if count:
                w(f"{pad}bool ok = true;")
            for i in range(count):
                t = sig.params[i]
                if t.kind == "callback":
                    self.emit_callback_read(cls, member, t, i, pad)
                else:
                    w(f"{pad}ok &= {t.read(f'args[{i}]', f'arg{i}')};")
            for check in self.count_checks(sig, count):
                w(f"{pad}ok &= {check};")
            if count:
                w(f"{pad}if (!ok) {{")
                w(f"{pad}  {self.r_args(body, count)};")
                w(f"{pad}  return false;")
                w(f"{pad}}}")
        else:
            for i in range(count):
                t = sig.params[i]
                if t.kind == "callback":
                    self.emit_callback_read(cls, member, t, i, pad)
                else:
                    w(f"{pad}if (!{t.read(f'args[{i}]', f'arg{i}')}) break;")
            for check in self.count_checks(sig, count):
                w(f"{pad}if (!{check}) break;")
        return True

    @staticmethod
    def count_checks(sig, count):
        """The bound tests of the count<N> arguments among the first `count` that come before
        their array (one after its array is tested as it is read)."""
        return [f"jsb::countFits(arg{i}, arg{sig.params[i].ref}.size())" for i in range(count)
                if sig.params[i].kind == "count" and not sig.params[i].after_array
                and sig.params[i].ref < count]

    def emit_check(self, member, sig, count, body, indent):
        """The member's hand-written check of its converted arguments, before the call."""
        if not member.check:
            return
        pad = " " * indent
        args = ", ".join(["s", f"jsb::ReportSite{{SE_SOURCE_PATH, {self.site('convert', count)}, \"{body}\"}}", "cobj"] +
                         [f"arg{i}" for i in range(count)])
        self.out(f"{pad}if (!{member.check}({args})) return false;")

    def emit_callback_read(self, cls, member, t, i, pad):
        w = self.out
        adapter = self.fn(cls, member.member) + "_callback"
        if adapter not in [a for a, _ in self.callbacks]:
            self.callbacks.append((adapter, t))
        params = ", ".join(f"{p.cpp} p{j}" for j, p in enumerate(t.cb_params))
        names = ", ".join(["callback"] + [f"p{j}" for j in range(len(t.cb_params))])
        held = ", ".join(["*callback"] + [f"p{j}" for j in range(len(t.cb_params))])
        if t.release:
            # The keep-alive link goes with the last copy of the callback the engine drops.
            # A node receiver keeps the function itself, rooted only while the node is shown.
            w(f"{pad}if (auto callback = jsb::readReleasingCallback(s, args[{i}], jsb::nodeOf(cobj), "
              f"jsb::keepsCallbacksUnrooted(cobj))) {{")
            w(f"{pad}  arg{i} = [callback]({params}) {{ return {adapter}({held}); }};")
            w(f"{pad}}}")
            return
        if t.once:
            # The call reaches script once, on the engine thread; the arguments travel with it.
            captures = ", ".join(f"p{j}" for j in range(len(t.cb_params)))
            w(f"{pad}if (auto once = jsb::OnceCallback::read(s, args[{i}])) {{")
            w(f"{pad}  arg{i} = [once]({params}) {{")
            w(f"{pad}    once->run([{captures}](const jsb::ScriptCallback& callback) {{ {adapter}({names}); }});")
            w(f"{pad}  }};")
            w(f"{pad}}}")
            return
        if t.hold:
            read = f"jsb::readHeldCallback(s, args[{i}])"
        else:
            read = f"jsb::readCallback(s, args[{i}], {'false' if t.root else 'true'})"
        if not t.hold and not t.root and member.kind == "method" and member.name != "constructor":
            # A node receiver keeps the function itself, rooted only while the node is shown;
            # the engine's last copy dropped lets it go.
            w(f"{pad}if (gale::Node* owner = jsb::nodeOf(cobj)) {{")
            w(f"{pad}  if (auto callback = jsb::readReleasingCallback(s, args[{i}], owner)) {{")
            w(f"{pad}    arg{i} = [callback]({params}) {{ return {adapter}({held}); }};")
            w(f"{pad}  }}")
            w(f"{pad}}} else if (jsb::ScriptCallback callback = {read}) {{")
        else:
            w(f"{pad}if (jsb::ScriptCallback callback = {read}) {{")
        w(f"{pad}  arg{i} = [callback]({params}) {{ return {adapter}({names}); }};")
        w(f"{pad}}}")

    def emit_body_head(self, cls, body, is_static, unused_args):
        """A body's opening: the native-this test (methods), the arguments and their count."""
        w = self.out
        w(f"static bool {body}(se::CallState& s) {{")
        if not is_static:
            w(f"  auto* cobj = jsb::nativeThisAs<{cls.native}>(s.nativeThis());")
            w("  if (!cobj) {")
            w(f"    {self.r_native(body)};")
            w("    return false;")
            w("  }")
        w("  const auto& args = s.args();")
        if unused_args:
            w("  (void)args;")
        w("  const size_t argc = args.size();")

    def emit_plain_body(self, cls, member, body, is_static):
        w = self.out
        sig = member.sigs[0]
        target = f"{cls.native}::" if is_static else "cobj->"
        self.emit_body_head(cls, body, is_static, unused_args=True)
        if member.fewer is not None:
            w(f"  if (argc < {sig.required}) {{")
            w(f"    {sig.result.cpp} result = {member.fewer};")
            w(f"    if (!{sig.result.write_result('result')}) {{")
            w(f"      {self.r_args(body, None)};")
            w("      return false;")
            w("    }")
            w("    return true;")
            w("  }")
        for count in sig.counts():
            w(f"  if (argc == {count}) {{")
            if not self.emit_reads(cls, member, sig, count, body, 4, True):
                w("  }")
                continue
            self.emit_check(member, sig, count, body, 4)
            if member.kind == "static" and self.is_creator(cls, member):
                w(f"    auto* result = {target}{member.member}({', '.join(sig.params[i].pass_arg(f'arg{i}') for i in range(count))});")
                w(f"    jsb::setCreatedResult(result, {self.globals(cls)[1]}, &s.rval());")
                w("    return true;")
            else:
                self.emit_call(cls, member, sig, count, target, body, 4)
            w("  }")
        expected = member.expecting if member.expecting is not None else len(sig.params)
        w(f"  {self.r_count(expected)};")
        w("  return false;")
        w("}")

    def emit_overload_body(self, cls, member, body, is_static):
        w = self.out
        target = f"{cls.native}::" if is_static else "cobj->"
        self.emit_body_head(cls, body, is_static, unused_args=False)
        self.candidate = 0
        for sig in member.sigs:
            for count in sig.counts():
                w(f"  if (argc == {count}) {{")
                w("    do {")
                if self.emit_reads(cls, member, sig, count, body, 6, False):
                    self.emit_call(cls, member, sig, count, target, body, 6)
                w("    } while (false);")
                w("  }")
                self.candidate += 1
        self.candidate = None
        w(f"  {self.r_count(None)};")
        w("  return false;")
        w("}")

    # ---- scalar forms ---------------------------------------------------------------------

    @staticmethod
    def fast_result(sig):
        return "void" if sig.result.kind == "void" else f"{sig.result.result_rule()}::Result"

    @staticmethod
    def fast_arguments(fast):
        return f", {fast[0]}, {fast[1]}" if fast else ""

    def emit_fast_functions(self, cls, member, body, forms, is_static):
        """The V8 fast C functions of a member's scalar forms, one per argument count, and the
        table of them that its FunctionTemplate gets: (name of the table, entries)."""
        w = self.out
        klass = self.globals(cls)[1]
        names = []
        for count, sig in forms:
            result = self.fast_result(sig)
            params = ["v8::Local<v8::Object>" + ("" if is_static else " self")] + \
                [f"double a{i}" for i in range(count)] + ["v8::FastApiCallbackOptions& options"]
            name = f"{body}_fast{count}"
            w(f"static {result} {name}({', '.join(params)}) {{")
            finite = [f"se::scalar::accepts<{sig.params[i].number_rule()}>(a{i})"
                      for i in range(count) if sig.params[i].finite()]
            if finite:
                w(f"  if (!({' && '.join(finite)})) return jsb::fast::fallback<{result}>(options);")
            if is_static:
                w(f"  jsb::fast::StaticCall call({body}_site);")
                target = f"{cls.native}::"
            else:
                w(f"  jsb::fast::MethodCall<{cls.native}> call(self, {klass}, {body}_site);")
                target = "call->"
            w(f"  if (!call) return jsb::fast::fallback<{result}>(options);")
            args = ", ".join(f"{sig.params[i].number_rule()}::read(a{i})" for i in range(count))
            invoke = f"{target}{sig.member or member.member}({args})"
            if sig.result.kind == "void":
                w(f"  {invoke};")
            else:
                w(f"  return {sig.result.result_rule()}::result({invoke});")
            w("}")
            names.append(name)
        longest, longest_sig = forms[-1]
        w(f"static const v8::CFunction {body}_fast[] = {{")
        for name in names:
            w(f"    v8::CFunction::Make({name}),")
        w(f"    jsb::fast::tooManyArguments<{self.fast_result(longest_sig)}, {longest + 1}>()}};")
        return (f"{body}_fast", len(names) + 1)

    @staticmethod
    def has_records(forms):
        return any(p.is_record() for count, sig in forms for p in sig.params[:count])

    def emit_direct_forms(self, cls, member, body, forms, is_static):
        """The opening of a direct entry: each direct form read straight from the call info;
        whatever does not fit falls through to the generic entry after it. With structure
        arguments the forms sit in a `do ... while (false)`: a structure that does not convert
        after the reads began leaves it with `unread` set (see jsb_fast_call.h)."""
        w = self.out
        klass = self.globals(cls)[1]
        records = self.has_records(forms)
        indent = "  "
        if records:
            if not is_static:
                w("  void* native = nullptr;")
            w("  uint32_t unread = 0;")
            w("  do {")
            indent = "    "
        if is_static:
            w(f"{indent}if ({body}_site.enabled()) {{")
            target = f"{cls.native}::"
        else:
            raw = ", &native" if records else ""
            w(f"{indent}if (auto* cobj = jsb::fast::directReceiver<{cls.native}>(info, {klass}, {body}_site{raw})) {{")
            target = "cobj->"
        w(f"{indent}  const int argc = info.Length();")
        for count, sig in forms:
            w(f"{indent}  if (argc == {count}) {{")
            params = sig.params[:count]
            numbers = [i for i, p in enumerate(params) if not p.is_record()]
            structures = [i for i, p in enumerate(params) if p.is_record()]
            pad = indent + "    "
            for i in numbers:
                w(f"{pad}{params[i].number_rule()}::Type a{i}{{}};")
            tests = [f"jsb::fast::read<{params[i].number_rule()}>(info[{i}], &a{i})"
                     for i in numbers] + [f"info[{i}]->IsObject()" for i in structures]
            if tests:
                w(f"{pad}if ({' && '.join(tests)}) {{")
                pad += "  "
            w(f"{pad}{body}_site.countDirect();")
            if structures:
                for i in structures:
                    w(f"{pad}{params[i].cpp} a{i}{{}};")
                reads = [f"v8_to_record(info[{i}], &a{i})" for i in structures]
                if member.overloaded:
                    # The overloaded body abandons a candidate at its first failed conversion.
                    w(f"{pad}const bool ok = {' && '.join(reads)};")
                else:
                    # The plain body converts every argument, then reports once.
                    w(f"{pad}bool ok = true;")
                    for read in reads:
                        w(f"{pad}ok &= {read};")
                mask = sum(1 << i for i in structures)
                w(f"{pad}if (!ok) {{")
                w(f"{pad}  unread = {mask}u;")
                w(f"{pad}  break;")
                w(f"{pad}}}")
            invoke = f"{target}{sig.member or member.member}({', '.join(f'a{i}' for i in range(count))})"
            if sig.result.kind == "void":
                w(f"{pad}{invoke};")
            else:
                w(f"{pad}jsb::fast::setResult<{sig.result.result_rule()}>(info, {invoke});")
            w(f"{pad}return;")
            if tests:
                w(f"{indent}    }}")
            w(f"{indent}  }}")
        w(f"{indent}}}")
        if records:
            w("  } while (false);")

    def is_creator(self, cls, member):
        if len(member.sigs) != 1 or not member.name.startswith("create"):
            return False
        r = member.sigs[0].result
        return r.kind == "pointer" and r.pointee == cls.native

    def emit_singleton_body(self, cls, member, body):
        w = self.out
        w(f"static bool {body}(se::CallState& s) {{")
        w("  const size_t argc = s.args().size();")
        w("  if (argc == 0) {")
        w(f"    auto* result = {cls.native}::{member.member}();")
        first = member.extra.get("first")
        reused = ", &reused" if first else ""
        if first:
            w("    bool reused = true;")
        if member.extra["explicit"]:
            w(f"    native_ptr_to_seval<{cls.native}>(result, {self.globals(cls)[1]}, &s.rval(){reused});")
            w("    if (s.rval().isObject()) s.rval().toObject()->root();")
        else:
            w(f"    if (!native_ptr_to_seval<{cls.native}>(result, &s.rval(){reused})) {{")
            w(f"      {self.r_args(body, 0)};")
            w("      return false;")
            w("    }")
        if first:
            w(f"    if (!reused && s.rval().isObject()) {first}(result);")
        w("    return true;")
        w("  }")
        w(f"  {self.r_count(0)};")
        w("  return false;")
        w("}")

    def emit_property(self, cls, member):
        w = self.out
        t = member.extra["type"]
        proto, klass = self.globals(cls)
        for kind in ("get", "set"):
            body = f"{self.prefix}_{cls.native.split('::')[-1]}_{kind}_{member.name}"
            fixed = member.lines or {}
            self.member_lines = {"native": fixed.get(kind + "_native"),
                                 "convert": {1: fixed.get("set_convert")}, "count": None}
            entry_line = fixed.get(kind + "_entry") or "__LINE__"
            w(f"static bool {body}(se::CallState& s) {{")
            w(f"  auto* cobj = jsb::nativeThisAs<{cls.native}>(s.nativeThis());")
            w("  if (!cobj) {")
            w(f"    {self.r_native(body)};")
            w("    return false;")
            w("  }")
            if kind == "get" and "get" in member.extra:
                w(f"  return {member.extra['get']}(s, cobj);")
            elif kind == "get":
                w("  se::Value value;")
                w(f"  {t.write('cobj->' + member.member, 'value')};")
                w("  s.rval() = value;")
            else:
                w(f"  {t.local('value')}")
                w(f"  if (!{t.read('s.args()[0]', 'value')}) {{")
                w(f"    {self.report_at('convert', 1, body, ' : Error processing new value')};")
                w("    return false;")
                w("  }")
                if "assign" in member.extra:
                    site = f"jsb::ReportSite{{SE_SOURCE_PATH, {self.site('convert', 1)}, \"{body}\"}}"
                    w(f"  return {member.extra['assign']}(s, {site}, cobj, value);")
                else:
                    w(f"  cobj->{member.member} = value;")
            if not (kind == "get" and "get" in member.extra) and \
                    not (kind == "set" and "assign" in member.extra):
                w("  return true;")
            w("}")
            if kind == "get":
                w(f"static void {body}_entry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {{")
                w(f"  jsb::runGetterEntry(info, {body}, {klass}, \"{body}\", SE_SOURCE_PATH, {entry_line});")
            else:
                w(f"static void {body}_entry(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) {{")
                w(f"  jsb::runSetterEntry(value, info, {body}, {klass}, \"{body}\", SE_SOURCE_PATH, {entry_line});")
            w("}")
            w()
        self.member_lines = None

    def emit_overloaded_constructor(self, cls, make):
        """A constructor body over overloaded engine constructors: the first form whose count
        matches and whose arguments convert makes the native."""
        w = self.out
        refcounted = "true" if cls.finalizer == "ref" else "false"
        member = Member("method", "constructor", "constructor", cls.ctor_sigs)
        self.member_lines = cls.ctor_lines
        w(f"static bool {make}(se::CallState& s) {{")
        w("  const auto& args = s.args();")
        w("  const size_t argc = args.size();")
        for sig in cls.ctor_sigs:
            for count in sig.counts():
                w(f"  if (argc == {count}) {{")
                w("    do {")
                if self.emit_reads(cls, member, sig, count, make, 6, False):
                    passed = ", ".join(sig.params[i].pass_arg(f"arg{i}") for i in range(count))
                    w(f"      return jsb::bindNewNative(s, new (std::nothrow) {cls.native}({passed}), {refcounted});")
                w("    } while (false);")
                w("  }")
        w(f"  {self.r_count(None)};")
        w("  return false;")
        w("}")
        self.member_lines = None

    def emit_named_constructor(self, cls, make):
        """A constructor body over an engine constructor with arguments."""
        w = self.out
        sig = Signature("(" + cls.ctor_args + ")")
        refcounted = "true" if cls.finalizer == "ref" else "false"
        w(f"static bool {make}(se::CallState& s) {{")
        w("  const auto& args = s.args();")
        w("  const size_t argc = args.size();")
        for i, t in enumerate(sig.params):
            w(f"  {t.local(f'arg{i}')}")
        w("  bool ok = true;")
        for i, t in enumerate(sig.params):
            w(f"  ok &= argc > {i} && {t.read(f'args[{i}]', f'arg{i}')};")
        for check in self.count_checks(sig, len(sig.params)):
            w(f"  ok &= {check};")
        w("  if (!ok) {")
        w(f"    JSB_REPORT_BAD_ARGUMENTS(\"{make}\");")
        w("    return false;")
        w("  }")
        passed = ", ".join(t.pass_arg(f"arg{i}") for i, t in enumerate(sig.params))
        w(f"  return jsb::bindNewNative(s, new (std::nothrow) {cls.native}({passed}), {refcounted});")
        w("}")

    def emit_callback_adapters(self):
        w = self.out
        for adapter, t in self.callbacks:
            params = ", ".join(["const jsb::ScriptCallback& callback"] +
                               [f"{p.cpp} p{j}" for j, p in enumerate(t.cb_params)])
            w(f"static {t.cb_result} {adapter}({params}) {{")
            w("  se::ScriptEngine::getInstance()->flushPendingException();")
            failed = {"bool": " false;", "int": " 0;"}.get(t.cb_result, ";")
            w("  if (!se::ScriptEngine::getInstance()->isValid()) return" + failed)
            # The receiver and each argument object are held as soon as they exist: making the
            # next argument may collect garbage, and a new object nothing refers to would go.
            # (Each hold shares its line: report lines of the generated units stay where they are.)
            w("  v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());"
              " jsb::holdInScope(callback.jsThis);")
            w("  se::ValueList args;")
            w(f"  args.resize({len(t.cb_params)});")
            w("  bool ok = true;")
            for j, p in enumerate(t.cb_params):
                writer = p.write(f"p{j}", f"args[{j}]")
                w(f"  ok &= {writer}; jsb::holdInScope(args[{j}]);")
            w("  se::Value rval;")
            w("  jsb::invokeCallback(callback, args, &rval);")
            if t.cb_result in ("bool", "int"):
                cpp, reader = {"bool": ("bool", "seval_to_boolean"),
                               "int": ("int32_t", "seval_to_int32")}[t.cb_result]
                w(f"  {cpp} result{{}};")
                w(f"  ok &= {reader}(rval, &result);")
                w("  if (!ok) {")
                w(f"    jsb::reportFunction(SE_SOURCE_PATH, __LINE__, \"{adapter}\", \"\");")
                w(f"    gale::log(\"lambda function : Error processing return value with type {t.cb_result}\");")
                w("  }")
                w("  return result;")
            else:
                w("  (void)ok;")
            w("}")
            w()

    # ---- functions of the namespace object -----------------------------------------------

    @staticmethod
    def fixed_line(row, index):
        if row.lines and row.lines[index] is not None:
            return str(row.lines[index])
        return "__LINE__"

    def report_count(self, body, line, expected):
        if self.m["reports"] == "detail":
            return f'jsb::reportDetail(SE_SOURCE_PATH, {line}, "{body}", "Invalid number of arguments")'
        return ('::se::logError("E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, '
                f'was expecting %d\\n", {line}, SE_SOURCE_PATH, {line}, '
                f'static_cast<int>(args.size()), {expected})')

    def report_arguments(self, body, line):
        if self.m["reports"] == "detail":
            return f'jsb::reportDetail(SE_SOURCE_PATH, {line}, "{body}", "Error processing arguments")'
        return f'jsb::reportFunction(SE_SOURCE_PATH, {line}, "{body}", " : Error processing arguments")'

    @staticmethod
    def substitute(expr, count, row):
        def local(m):
            if int(m.group(1)) >= count:
                raise TableError(f"${m.group(1)} names no argument: {row.name}")
            return f"arg{m.group(1)}"
        return re.sub(r"\$(\d+)", local, expr)

    def emit_function(self, row):
        w = self.out
        body, sig = row.body, row.sig
        n = len(sig.params)
        count_line, args_line, entry_line = (self.fixed_line(row, i) for i in range(3))
        w(f"static bool {body}(se::CallState& s) {{")
        w("  const auto& args = s.args();")
        if n == 0:
            w("  (void)args;")
        w(f"  if (args.size() != {n}) {{")
        w(f"    {self.report_count(body, count_line, n)};")
        w("    return false;")
        w("  }")
        for i, t in enumerate(sig.params):
            w(f"  {t.local(f'arg{i}')}")
        if n:
            w("  bool ok = true;")
            for i, t in enumerate(sig.params):
                w(f"  ok &= {t.read(f'args[{i}]', f'arg{i}')};")
            for check in self.count_checks(sig, n):
                w(f"  ok &= {check};")
            if row.check:
                w(f"  if (ok) ok = {self.substitute(row.check, n, row)};")
            w("  if (!ok) {")
            w(f"    {self.report_arguments(body, args_line)};")
            w("    return false;")
            w("  }")
        elif row.check:
            raise TableError(f"a check needs arguments: {row.name}")
        if self.m["guard"] and sig.member:
            guard = self.m["guard"].replace("{member}", sig.member).replace("{body}", body)
            w(f"  if (!({guard})) return false;")
        if row.call:
            call = self.substitute(row.call, n, row)
        else:
            call = f"{sig.member}({', '.join(t.pass_arg(f'arg{i}') for i, t in enumerate(sig.params))})"
        if sig.result.kind == "void":
            w(f"  {call};")
        else:
            w(f"  auto result = {call};")
            writer = sig.result.write("result", "s.rval()")
            if writer:
                w(f"  if (!{writer}) {{")
                w(f"    {self.report_arguments(body, args_line)};")
                w("    return false;")
                w("  }")
            else:
                w("  (void)result;")
        w("  return true;")
        w("}")
        numeric = all(t.numeric for t in sig.params) and \
            (sig.result.kind == "void" or sig.result.write("r", "v"))
        if numeric:
            w(f"static se::FastCallSite {body}_site(\"{body}\");")
        w(f"static void {body}_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {{")
        if numeric:
            self.emit_fast_path(row, call, args_line, entry_line)
        w(f"  jsb::runStaticEntry(info, {body}, \"{body}\", SE_SOURCE_PATH, {entry_line});")
        w("}")
        row.fast = self.emit_function_fast_c(row, call) if numeric else None
        w()

    def emit_function_fast_c(self, row, call):
        """The V8 fast C function of a numbers-only function row: the same conversions and call as
        its fast entry; a failing guard falls back to the entry (which reports). Rows with a check
        or a result that is not a number keep the entry alone. Gives (table, entries) or None."""
        w = self.out
        body, sig = row.body, row.sig
        n = len(sig.params)
        result = "void"
        if sig.result.kind != "void":
            if not sig.result.result_rule():
                return None
            result = self.fast_result(sig)
        if row.check or (self.m["guard"] and sig.member and not self.m["fastguard"]):
            return None
        params = ["v8::Local<v8::Object>"] + [f"double a{i}" for i in range(n)] + \
            ["v8::FastApiCallbackOptions& options"]
        w(f"static {result} {body}_fast{n}({', '.join(params)}) {{")
        w(f"  jsb::fast::StaticCall fast({body}_site);")
        w(f"  if (!fast) return jsb::fast::fallback<{result}>(options);")
        for i, t in enumerate(sig.params):
            convert = f"{t.numeric}(a{i})" if isinstance(t.numeric, str) else \
                f"{t.number_rule()}::read(a{i})"
            w(f"  const {t.cpp} arg{i} = {convert};")
        if self.m["fastguard"] and sig.member:
            guard = self.m["fastguard"].replace("{member}", sig.member).replace("{body}", body)
            w(f"  if (!({guard})) return jsb::fast::fallback<{result}>(options);")
        if sig.result.kind == "void":
            w(f"  {call};")
        else:
            w(f"  return {sig.result.result_rule()}::result({call});")
        w("}")
        w(f"static const v8::CFunction {body}_fast[] = {{")
        w(f"    v8::CFunction::Make({body}_fast{n}),")
        w(f"    jsb::fast::tooManyArguments<{result}, {n + 1}>()}};")
        return (f"{body}_fast", 2)

    def emit_fast_path(self, row, call, args_line, entry_line):
        """The numbers-only path of a function row's entry: the same readers, check, guard, call
        and result as the body, without the call state. Anything else falls through."""
        w = self.out
        body, sig = row.body, row.sig
        n = len(sig.params)
        test = " && ".join([f"{body}_site.enabled()", f"info.Length() == {n}"] +
                           [f"info[{i}]->IsNumber()" for i in range(n)])
        w(f"  if ({test}) {{")
        w(f"    {body}_site.countDirect();")
        for i, t in enumerate(sig.params):
            number = f"info[{i}].As<v8::Number>()->Value()"
            if isinstance(t.numeric, str):
                w(f"    const {t.cpp} arg{i} = {t.numeric}({number});")
            else:
                w(f"    {t.local(f'arg{i}')}")
                w(f"    {t.read(f'se::Value({number})', f'arg{i}')};")
        if row.check:
            w(f"    if (!({self.substitute(row.check, n, row)})) {{")
            w(f"      {self.report_arguments(body, args_line)};")
            w(f"      jsb::reportFailedInvoke(\"{body}\", SE_SOURCE_PATH, {entry_line});")
            w("      return;")
            w("    }")
        if self.m["guard"] and sig.member:
            guard = self.m["guard"].replace("{member}", sig.member).replace("{body}", body)
            w(f"    if (!({guard})) {{")
            w(f"      jsb::reportFailedInvoke(\"{body}\", SE_SOURCE_PATH, {entry_line});")
            w("      return;")
            w("    }")
        if sig.result.kind == "void":
            w(f"    {call};")
        else:
            w("    v8::HandleScope scope(info.GetIsolate());")
            w("    se::Value rval;")
            w(f"    {sig.result.write(call, 'rval')};")
            w("    se::internal::setCallResult(rval, info);")
        w("    return;")
        w("  }")

    def functions_segment(self):
        outer = self.out
        self.out = Writer()
        w = self.out
        where = self.m["namespace"] or "the namespace object"
        w(f"// ---- functions of {where}")
        for row in self.m["functions"]:
            if row.sig is not None:
                self.emit_function(row)
            self.manifest.append({
                "class": None, "name": row.name, "body": row.body,
                "kind": "function" if row.sig is not None else "handwritten",
                "counts": [len(row.sig.params)] if row.sig is not None else None,
                "lines": row.lines})
        w(f"void {self.m['function_list']}(se::Object* ns) {{")
        for row in self.m["functions"]:
            w(f"  ns->defineFunction(\"{row.name}\", {row.body}_entry{self.fast_arguments(row.fast)});")
        w("}")
        w()
        lines = self.out.lines
        self.out = outer
        return lines

    # ---- classes ------------------------------------------------------------------------

    def emit_class(self, cls):
        w = self.out
        short = cls.native.split("::")[-1]
        proto, klass = self.globals(cls)
        where = "" if cls.on_global else self.m["namespace"] + "."
        w(f"// ---- {where}{cls.script_name} ({cls.native})")
        w(f"se::Object* {proto} = nullptr;")
        w(f"se::ScriptClass* {klass} = nullptr;")
        w()
        entries = []  # (kind, script name, entry)
        bodies = set()
        for member in cls.members:
            body = self.fn(cls, member.member if member.kind != "manual" else member.name)
            if member.kind != "property":
                if body in bodies:
                    raise TableError(f"two members of {cls.script_name} make the body {body}")
                bodies.add(body)
            self.member_lines = member.lines
            if member.kind == "property":
                self.emit_property(cls, member)
                getter = f"{self.prefix}_{short}_get_{member.name}"
                setter = f"{self.prefix}_{short}_set_{member.name}"
                entries.append(("property", member.name, getter + "_entry", setter + "_entry"))
                self.manifest.append({"class": cls.script_name, "name": member.name,
                                      "body": getter, "kind": "property", "counts": [1],
                                      "lines": member.lines})
                continue
            if member.kind == "manual":
                body = member.member
            elif member.kind == "singleton":
                self.emit_singleton_body(cls, member, body)
            elif not member.overloaded:
                self.emit_plain_body(cls, member, body, member.kind == "static")
            else:
                self.emit_overload_body(cls, member, body, member.kind == "static")
            is_static = member.kind in ("static", "singleton")
            forms = member.direct_forms()
            scalar = member.scalar_forms()
            fast = None
            if forms:
                w(f"static se::FastCallSite {body}_site(\"{body}\");")
                if scalar and not member.runs_script:
                    fast = self.emit_fast_functions(cls, member, body, scalar, is_static)
            w(f"static void {body}_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {{")
            if forms:
                self.emit_direct_forms(cls, member, body, forms, is_static)
            entry_line = self.site("entry")
            self.member_lines = None
            unread = ""
            if self.has_records(forms):
                unread = ", unread" if is_static else ", unread, native"
            if is_static:
                w(f"  jsb::runStaticEntry(info, {body}, \"{body}\", SE_SOURCE_PATH, {entry_line}{unread});")
            else:
                w(f"  jsb::runMethodEntry(info, {body}, {klass}, \"{body}\", SE_SOURCE_PATH, {entry_line}{unread});")
            w("}")
            w()
            entries.append(("static" if is_static else "method", member.name, body + "_entry",
                            fast))
            counts = sorted({c for sig in member.sigs for c in sig.counts()}) if member.sigs else [0]
            if member.fewer is not None:
                counts = sorted(set(counts) | set(range(member.sigs[0].required)))
            self.manifest.append({
                "class": cls.script_name, "name": member.name, "body": body,
                "kind": ("static" if is_static else "method"),
                "overloaded": member.overloaded,
                "counts": counts if member.kind != "manual" else None,
                "direct": [count for count, _ in forms],
                "fast": [count for count, _ in scalar] if fast else [],
                "records": {str(count): {str(i): p.text for i, p in enumerate(sig.params[:count])
                                         if p.is_record()}
                            for count, sig in forms
                            if any(p.is_record() for p in sig.params[:count])},
                "runsScript": member.runs_script,

                "lines": member.lines and {"native": member.lines["native"],
                                           "count": member.lines["count"],
                                           "entry": member.lines["entry"]}})

        finalizer = f"{self.globals_base(cls)}_finalize"
        if cls.finalizer == "ref":
            w(f"static void {finalizer}(void* native) {{")
            if cls.dropped:
                w(f"  jsb::finalizeRefCounted(static_cast<{cls.native}*>(native),")
                w(f"                          [](auto* dropped) {{ dropped->{cls.dropped}(); }});")
            else:
                w(f"  jsb::finalizeRefCounted(static_cast<{cls.native}*>(native));")
            w("}")
        elif cls.finalizer == "nonref":
            w(f"static void {finalizer}(void* native) {{ jsb::finalizeNonRefCounted<{cls.native}>(native); }}")
        # "named": the hand-written finalizer of that name is declared in an include.
        fin = finalizer if cls.finalizer != "none" else "nullptr"
        if cls.finalizer in ("none", "nonref"):
            self.release_checks.append(cls)

        ctor_entry = "nullptr"
        if cls.constructor != "none":
            ctor_entry = f"{self.prefix}_{short}_constructor_entry"
            if cls.constructor == "named":
                make = f"{self.prefix}_{short}_constructor"
                if cls.ctor_args.strip():
                    self.emit_named_constructor(cls, make)
            elif cls.constructor == "overload":
                make = f"{self.prefix}_{short}_constructor"
                self.emit_overloaded_constructor(cls, make)
            else:
                make = f"{self.prefix}_{short}_make"
                refcounted = "true" if cls.finalizer == "ref" else "false"
                w(f"static bool {make}(se::CallState& s) {{")
                w(f"  return jsb::bindNewNative(s, new (std::nothrow) {cls.native}({cls.ctor_args}), {refcounted});")
                w("}")
            entry_line = cls.ctor_lines["entry"] if cls.ctor_lines else "__LINE__"
            w(f"static void {ctor_entry}(const v8::FunctionCallbackInfo<v8::Value>& info) {{")
            w(f"  jsb::runConstructorEntry(info, {klass}, {fin}, {make}, \"{make}\", SE_SOURCE_PATH, {entry_line});")
            w("}")
            if cls.extendable:
                w(f"static void {self.prefix}_{short}_ctor(const v8::FunctionCallbackInfo<v8::Value>& info) {{")
                w(f"  jsb::runConstructorEntry(info, {klass}, {fin}, {make}, \"{make}\", SE_SOURCE_PATH, __LINE__);")
                w("}")
                self.manifest.append({"class": cls.script_name, "name": "ctor",
                                      "body": f"{self.prefix}_{short}_ctor", "kind": "ctor",
                                      "counts": None})
        w()
        parent_proto = f"{cls.parent}_prototype" if cls.parent else "nullptr"
        w(f"bool {self.prefix}_{short}_register(se::Object* obj) {{")
        w(f"  auto* cls = se::ScriptClass::create(\"{cls.script_name}\", obj, {parent_proto}, {ctor_entry});")
        w("  if (!cls) return false;")
        for e in entries:
            if e[0] == "property":
                w(f"  cls->defineProperty(\"{e[1]}\", {e[2]}, {e[3]});")
        for e in entries:
            if e[0] == "method":
                w(f"  cls->defineFunction(\"{e[1]}\", {e[2]}{self.fast_arguments(e[3])});")
        if cls.extendable and cls.constructor != "none":
            w(f"  cls->defineFunction(\"ctor\", {self.prefix}_{short}_ctor);")
        for e in entries:
            if e[0] == "static":
                w(f"  cls->defineStaticFunction(\"{e[1]}\", {e[2]}{self.fast_arguments(e[3])});")
        if cls.finalizer != "none":
            w(f"  cls->defineFinalizeFunction({finalizer});")
        w("  cls->install();")
        w(f"  ClassTypeMap::registerClass<{cls.native}>(cls);")
        w(f"  {proto} = cls->getProto();")
        w(f"  {klass} = cls;")
        if cls.extendable:
            if cls.on_global:
                raise TableError(f"class {cls.script_name}: a global class cannot be extendable")
            w(f"  makeClassExtendable(\"{self.m['namespace']}\", \"{cls.script_name}\");")
        w("  se::ScriptEngine::getInstance()->flushPendingException();")
        w("  return true;")
        w("}")
        w()

    def preamble(self):
        w = self.out
        w(f"// Generated by tools/bindgen.py from {self.m['table']}. Do not edit.")
        w(f'#include "{self.unit_path[len("src/"):]}.h"')
        w()
        w("#include <new>")
        w()
        w('#include "bindings/jsbridge/v8/se.h"')
        w('#include "bindings/manual/jsb_classtype.h"')
        w('#include "bindings/manual/jsb_conversions.h"')
        w('#include "bindings/manual/jsb_fast_call.h"')
        w('#include "bindings/manual/jsb_global.h"')
        w('#include "bindings/manual/jsb_once_callback.h"')
        w('#include "bindings/manual/jsb_template.h"')
        for inc in self.m["includes"]:
            w(f"#include {inc}")
        w()
        w("#pragma GCC diagnostic ignored \"-Wunused-function\"")
        w()

    def class_segment(self, cls):
        """The lines of one class: the forward declarations of its callback adapters (which its
        bodies capture), the class, then the adapters. A segment stands on its own, so the unit
        can be split between any two segments."""
        outer = self.out
        first_adapter = len(self.callbacks)
        self.out = Writer()
        self.emit_class(cls)
        class_lines = self.out.lines
        own = self.callbacks[first_adapter:]
        self.out = Writer()
        for adapter, t in own:
            params = ", ".join(["const jsb::ScriptCallback& callback"] +
                               [f"{p.cpp} p{j}" for j, p in enumerate(t.cb_params)])
            self.out(f"static {t.cb_result} {adapter}({params});")
        if own:
            self.out()
        self.out.lines.extend(class_lines)
        saved, self.callbacks = self.callbacks, own
        self.emit_callback_adapters()
        self.callbacks = saved
        lines = self.out.lines
        self.out = outer
        return lines

    def register_segment(self):
        outer = self.out
        self.out = Writer()
        w = self.out
        m = self.m
        w(f"bool {m['register']}(se::Object* global) {{")
        in_namespace = [c for c in m["classes"] if not c.on_global]
        if in_namespace:
            w(f"  se::Object* ns = getOrCreateNamespace(global, \"{m['namespace']}\");")
            w("  if (!ns) return false;")
            w("  ns->root();")
        for cls in m["classes"]:
            where = "global" if cls.on_global else "ns"
            w(f"  {self.prefix}_{cls.native.split('::')[-1]}_register({where});")
        if in_namespace:
            w("  ns->unroot();")
            w("  ns->decRef();")
        w("  return true;")
        w("}")
        lines = self.out.lines
        self.out = outer
        return lines

    def release_check_segment(self):
        """Wrapping an engine object retains it (native_ptr_to_seval): a class without the
        releasing finalizer would leak one reference for every script object collected and made
        again. The checks stand at the unit's end, so they move no line that a report names."""
        lines = []
        for cls in self.release_checks:
            lines.append(f"static_assert(!ScriptObjectRetainsNative<{cls.native}>::value,")
            lines.append(f"              \"class {cls.script_name}: its script objects hold a "
                         f"reference on their engine object, which only 'finalizer ref' gives "
                         f"back\");")
        return lines

    def generate(self, part_count=1, line_path=None):
        """The unit's text, and its split into `part_count` units. Every part repeats the
        preamble and carries "#line" directives into the whole unit (`line_path`, written next to
        the parts), so each report names the whole unit's file and line whatever the split:
        messages do not change when the module is split differently."""
        self.preamble()
        head = list(self.out.lines)
        segments = [self.class_segment(cls) for cls in self.m["classes"]]
        if self.m["functions"]:
            segments.append(self.functions_segment())
        if "register" in self.m:
            segments.append(self.register_segment())
        if self.release_checks:
            segments.append(self.release_check_segment())
        whole = head + [line for seg in segments for line in seg]
        if part_count <= 1:
            return "\n".join(whole) + "\n", []
        starts, line = [], len(head) + 1
        for seg in segments:
            starts.append(line)
            line += len(seg)
        # Contiguous runs of segments of about equal length, in order.
        total = sum(len(seg) for seg in segments)
        runs, current, size = [], [], 0
        for i, seg in enumerate(segments):
            if current and size >= total * (len(runs) + 1) / part_count and \
                    len(runs) < part_count - 1:
                runs.append(current)
                current = []
            current.append(i)
            size += len(seg)
        runs.append(current)
        while len(runs) < part_count:
            runs.append([])
        texts = []
        for run in runs:
            lines = list(head)
            for i in run:
                lines.append(f'#line {starts[i]} "{line_path}"')
                lines.extend(segments[i])
            texts.append("\n".join(lines) + "\n")
        return "\n".join(whole) + "\n", texts

    def header(self):
        lines = ["// Generated by tools/bindgen.py. Do not edit.", "#pragma once", "",
                 '#include "bindings/jsbridge/v8/se.h"', ""]
        for cls in self.m["classes"]:
            proto, klass = self.globals(cls)
            short = cls.native.split("::")[-1]
            lines.append(f"extern se::Object* {proto};")
            lines.append(f"extern se::ScriptClass* {klass};")
            lines.append(f"bool {self.prefix}_{short}_register(se::Object* obj);")
        if self.m["functions"]:
            lines.append(f"void {self.m['function_list']}(se::Object* ns);")
        if "register" in self.m:
            lines.append(f"bool {self.m['register']}(se::Object* global);")
        return "\n".join(lines) + "\n"


def write_if_changed(path, text):
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    args = sys.argv[1:]
    part_count = 1
    if len(args) == 4 and args[0] == "--parts":
        part_count = int(args[1])
        args = args[2:]
    if len(args) != 2 or part_count < 1:
        raise SystemExit(__doc__)
    table, out_dir = args
    module = parse(table)
    # Name the table from the tree's top ("src/..." or "tests/...") in the generated banner.
    parts = os.path.abspath(table).split(os.sep)
    top = max((i for i, p in enumerate(parts) if p in ("src", "tests")), default=len(parts) - 1)
    module["table"] = "/".join(parts[top:])
    gen = Generator(module)
    unit = gen.unit
    unit_path = os.path.join(os.path.abspath(out_dir), unit + ".cpp")
    # The parts name the whole unit from the build folder on ("gen/src/..."; compilers run there),
    # so a clone in another folder generates the same parts and the compiler cache still hits.
    out_parts = unit_path.split(os.sep)
    gen_at = max((i for i, p in enumerate(out_parts) if p == "gen"), default=None)
    line_path = "/".join(out_parts[gen_at:]) if gen_at is not None else unit_path
    try:
        source, part_texts = gen.generate(part_count, line_path)
    except TableError as e:
        raise SystemExit(f"{table}: {e}")
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(unit_path, source)
    for i, text in enumerate(part_texts, 1):
        write_if_changed(os.path.join(out_dir, f"{unit}_part{i}.cpp"), text)
    write_if_changed(os.path.join(out_dir, unit + ".h"), gen.header())
    # The build re-runs the generator when any spliced table changes.
    write_if_changed(os.path.join(out_dir, unit + ".deps"),
                     "\n".join(os.path.abspath(t) for t in module["tables"]) + "\n")
    prefixes = {gen.globals_base(c): c.script_name for c in module["classes"]}
    classes = [{"name": c.script_name, "native": c.native,
                "parent": prefixes.get(c.parent, c.parent), "constructor": c.constructor,
                "extendable": c.extendable, "finalizer": c.finalizer, "global": c.on_global}
               for c in module["classes"]]
    write_if_changed(os.path.join(out_dir, unit + ".manifest.json"),
                     json.dumps({"module": module["module"], "namespace": module["namespace"],
                                 "classes": classes, "functions": gen.manifest}, indent=1) + "\n")


if __name__ == "__main__":
    main()
