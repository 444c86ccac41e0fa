function f(n: number) { try { return fetch(n) * 2 } catch (e) { return e } finally { log("f") } } let t = 0; for (const i of [1, 2, 3]) t += f(i); t
