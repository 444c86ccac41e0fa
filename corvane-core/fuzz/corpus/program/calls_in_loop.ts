let total = 0; for (let i = 0; i < 3; i++) { total += fetch(i) } total
