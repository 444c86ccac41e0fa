const o = { _v: 1, get v() { return this._v }, set v(x) { this._v = x * 2 } }; o.v = fetch(o.v); o.v
