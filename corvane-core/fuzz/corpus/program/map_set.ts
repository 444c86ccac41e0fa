const m = new Map(); m.set("a", 1).set("b", fetch(2)); const s = new Set([1, 2, 2, 3]); [m.get("b"), m.size, s.has(2), [...s], [...m.keys()]]
