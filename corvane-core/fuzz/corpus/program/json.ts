const text = JSON.stringify({ a: [1, 2, { b: "c" }], d: null }); const back = JSON.parse(text); fetch(text); back.a[2].b + text.length
