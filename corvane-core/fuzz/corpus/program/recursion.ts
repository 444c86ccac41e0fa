function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) } function deep(n) { return n === 0 ? fetch(0) : deep(n - 1) + 1 } fib(10) + deep(20)
