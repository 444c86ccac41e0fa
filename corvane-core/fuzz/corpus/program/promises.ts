async function one(x) { const r = await fetch(x); return r * 10 } async function main() { let t = 0; for (const x of [1, 2]) t += await one(x); return t } await main()
