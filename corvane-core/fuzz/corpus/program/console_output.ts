console.log("start", [1, { a: 2 }], null, undefined); for (let i = 0; i < 3; i++) console.log(i, fetch(i)); console.error("done")
