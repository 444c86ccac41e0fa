const make = (k) => (x) => x + k + fetch(k); const fs = [1, 2, 3].map(make); fs.map(f => f(1))
