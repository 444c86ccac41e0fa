const v = Math.floor(Math.random() * 0) + Math.abs(-3) + Math.min(4, fetch(5)) + Math.round(2.5) + Math.sqrt(16); v.toString(2) + String(Number.isInteger(v))
