// A game that has its own sys before the engine adds sys.localStorage.
globalThis.sys = { platformName: "prepared by the game" };
