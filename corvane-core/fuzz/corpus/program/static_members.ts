class Counter { static count = 0; static inc() { Counter.count++; return Counter.count } } Counter.inc(); fetch(Counter.inc()); Counter.count
