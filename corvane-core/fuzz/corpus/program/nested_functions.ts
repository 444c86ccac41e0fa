function outer() { let n = 0; function inner() { n += 1; return n } inner(); inner(); return [n, fetch(n)] } outer()
