const m = Math.max; const o = { k: [1, 2], add(x) { this.k = [...this.k, x] } }; o.add(m(...o.k, fetch(...o.k))); o.k
