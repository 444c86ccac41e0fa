let a: any = [1]; for (let i = 0; i < 8; i++) a = [a, a]; const r = fetch(a); a.length + r
