function* g(n) { for (let i = 0; i < n; i++) yield i * 2 } const xs = [...g(4)]; xs.reduce((a, b) => a + b, fetch(xs))
