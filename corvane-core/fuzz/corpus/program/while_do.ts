let i = 0, s = 0; while (true) { i++; if (i % 2) continue; s += i; if (i > 10) break } do { s-- } while (s > fetch(s)); s
