const { a, b: [c, d = 4], ...rest } = { a: 1, b: [2], e: 5, f: 6 }; const [x, ...ys] = [fetch(a), c, d]; [x, ys, rest]
