const s = `n=${fetch("n")}`; const parts = s.split("=").map(p => p.toUpperCase()); parts.join("-").padStart(12, "*").slice(2) + s.replace(/n/g, "m")
